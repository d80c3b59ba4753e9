#pragma once

#include "files/project/project_contents.h"
#include "files/project/project_database.h"

#include <string>

class cAppCore;
struct cCameraModel;

// Saving and loading the engine core's whole working state as a project file (.lmp):
// cameras with their settings, masks and calibrations, camera groups, streaming and
// synchronisation settings, application-module settings, trackables and the core's
// settings records. Both run on the thread that drives the engine core, between frame
// steps, and store the path as the core's project path first, also when they fail.
// Failures throw cProjectFileError with the text the user sees.

// Writes the project as a new file beside path and renames it over path only once it
// is complete, so an existing project is replaced whole or not at all. A project that
// another process holds locked (reading or writing it) for longer than
// sProjectLockWaitMilliseconds is refused with "SaveProjectFile Error-->database is
// locked" and left as it is; a read-only one with "SaveProjectFile Error-->The file is
// read-only". A symbolic link is saved through to its target. True on success.
inline int sProjectLockWaitMilliseconds = 2000;
bool SaveProjectFile(cAppCore& core, const std::string& path);

// Reads the whole file first (a missing or broken table fails the load before anything
// changes), then rebuilds the working state: cameras matched by serial, virtual cameras
// for the missing ones, cameras the project does not hold removed, groups, settings,
// masks, calibrations, modules, trackables, streaming and synchronisation settings, and
// an empty timeline. True on success.
bool LoadProjectFile(cAppCore& core, const std::string& path);

// The engine state as stored, and its application; the two halves of save and load.
cProjectContents CaptureProject(cAppCore& core);
void ApplyProject(cAppCore& core, const cProjectContents& contents);

// The stored camera model (320 bytes, little-endian): position x, y, z and the
// row-major orientation as 32-bit floats at 0 and 12, then focal x, y, principal x, y,
// k1, k2, k3, p1, p2 as doubles from 48; the rest is zero.
std::vector<uint8_t> EncodeCameraModel(const cCameraModel& model);
cCameraModel DecodeCameraModel(const std::vector<uint8_t>& bytes);   // kCameraModelSize bytes
