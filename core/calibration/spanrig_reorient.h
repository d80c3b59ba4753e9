#pragma once

class cAppCore;
class TrackerCamera;

// Moves every camera of the engine core so that a bar device's centre becomes the origin:
// the three-imager bar's own imager (the one whose serial has no imager bits), or, for
// the two-imager bar, half-way between the core's first two cameras. Each camera's entry
// in its group's reconstruction takes the moved pose. Nothing for a camera that is not a
// bar's imager, nor when the centre's cameras are missing. Engine core's thread.
void ReorientSpanrigDevice(cAppCore& core, TrackerCamera* device);
