#pragma once

// OpenGL compatibility profile with GLU, as every drawing of the engine uses it.
#include <GL/gl.h>
#include <GL/glu.h>
