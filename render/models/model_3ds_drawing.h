#pragma once

#include "files/models/model_3ds.h"
#include "render/surfaces/gl_texture.h"

#include <memory>
#include <vector>

// Draws a loaded 3DS model with client-side vertex arrays, one indexed draw per
// material group, at the model's position, rotation (degrees) and scale. Every
// material gets a texture: its map file when that loads, else 2 x 2 pixels of its
// diffuse colour. Textures belong to the OpenGL context current at construction; draw
// in that context. The model must outlive the drawing and not be reloaded meanwhile.
class cModel3DSDrawing {
 public:
  explicit cModel3DSDrawing(const Model_3DS& model);

  // The caller pushes a matrix before Draw; Draw pops it, drawn or not. Groups whose
  // material index names no material are drawn untextured.
  void Draw() const;

  bool MapLoaded(int material) const;   // the map file loaded, not the colour stand-in

 private:
  const Model_3DS& mModel;
  std::vector<std::unique_ptr<GLTexture>> mTextures;
  std::vector<bool> mMapLoaded;
};
