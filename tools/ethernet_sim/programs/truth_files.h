#pragma once

#include "tools/ethernet_sim/synthetic_scene.h"

#include <string>

// The files an engine caller needs to track a simulated scene: the ring cameras' true
// calibration (calibration.cal: cameras firstSerial.. of count, one group reconstructing),
// its bodies as trackables (trackables.tra) and what is true of their poses (truth.txt),
// all in the engine's world (metres, the simulator's z negated). False with a reason when
// a file cannot be written.
namespace EthernetSim {

// The core tests' still body (CoreTesting::StillBodyScene), centred; truth.txt holds its
// position and its yaw, pitch and roll in degrees: "x y z 0 0 0".
bool WriteStillBodyFiles(const std::string& folder, int cameras, int firstSerial, std::string* why);

// Three bodies of distinct patterns travelling on circles while they turn about the
// vertical; each trackable's origin is its body's origin. truth.txt has one line per
// body, in trackable order: "centreX centreY centreZ radius name" (the circle its origin
// travels); motion.txt one line per body too: "phase speed spin name", the body's angle on
// its circle at time 0 and its rates along the circle and about its own vertical
// (radians, radians per second; a simulator frame's time is its id over the rate).
cSyntheticScene MovingBodiesScene();
bool WriteMovingBodiesFiles(const std::string& folder, int cameras, int firstSerial, std::string* why);

}  // namespace EthernetSim
