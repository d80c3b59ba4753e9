#pragma once

#include <string>

// The files a caller needs to track the still body of the core tests' scene
// (CoreTesting::StillBodyScene): the cameras' true calibration, the body as a trackable,
// and its true pose.
namespace EthernetSim {

// Writes into folder: calibration.cal (cameras firstSerial.. on the ring of count, one
// group reconstructing), trackables.tra (the body, centred) and truth.txt (the body's
// position in metres and its yaw, pitch and roll in degrees, in the engine's world).
// False with a reason when a file cannot be written.
bool WriteStillBodyFiles(const std::string& folder, int cameras, int firstSerial, std::string* why);

}  // namespace EthernetSim
