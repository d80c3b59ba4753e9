#pragma once

#include "core/groups/camera_model.h"

#include <cstdint>
#include <string>

// The text form of a bar device's calibration ("calibration.txt"): one block per imager,
// lines "Name,value" ended by a line feed, values in C "%f" form, an empty line after
// each block. The imager index is bits 30 and 31 of the camera's serial.
void AppendCalibrationText(std::string& text, uint32_t serial, const cCameraModel& model);
