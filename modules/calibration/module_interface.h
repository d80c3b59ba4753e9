#pragma once

// The calibration tool reaches the engine through the engine core's module facade.
#include "core/modules/module_interface.h"
