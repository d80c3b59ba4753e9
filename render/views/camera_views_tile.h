#pragma once

#include "render/views/camera_views.h"

namespace Visorium {
class Camera;
class Frame;
}  // namespace Visorium

// What every drawing step of one tile reads: the camera, its frame and the tile's sizes
// in camera pixels (origin at the image's top-left, y downward).
struct cCameraViews::Tile {
  int index = 0;
  cCameraViewItem* item = nullptr;
  Visorium::Camera* camera = nullptr;
  Visorium::Frame* frame = nullptr;  // may be null
  int objects = 0;                    // the frame's object count, within its record array
  const cCameraViewSettings* settings = nullptr;
  float camW = 0, camH = 0;
  float zoom = 1;
  float screenScale = 1;             // view pixels per camera pixel
  float labelTop = 0, labelMid = 0, labelBottom = 0;
  float labelScale = 1;
};
