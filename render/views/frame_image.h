#pragma once

namespace Visorium {
class Camera;
class Frame;
}  // namespace Visorium

class cMonoSurface;

// The picture a camera tile shows for a frame, painted into a camera-sized grey surface
// (PhysicalWidth x PhysicalHeight) and marked changed: the frame's 8-bit image (MJPEG
// decoded on first use) or, for segment frames, their runs lit at 255. An image of the
// camera window's size is stretched over the sensor, except on revision 21, whose tile
// draws the window in place and so keeps it at the top-left. Images whose size matches
// neither the sensor nor the window are refused (false), as are object frames; the
// surface then keeps its previous picture. Drawing thread; the frame must be held.
bool PaintFrameImage(Visorium::Frame& frame, Visorium::Camera& camera, cMonoSurface& surface);

// The camera's blocking mask, one texel per block (255 blocked), into a surface of the
// mask's size; false when the camera has no mask.
bool PaintBlockingMask(Visorium::Camera& camera, cMonoSurface& surface);
