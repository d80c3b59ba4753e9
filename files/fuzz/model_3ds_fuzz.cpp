// Fuzz target for the 3DS model reader: the input is a whole .3ds file. Whatever loads
// must hold only indices its arrays back, names within their cap and one texture
// coordinate pair per vertex, since the model is drawn straight from these arrays.
#include "files/models/model_3ds.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  Model_3DS model;
  model.Parse(std::span<const uint8_t>(data, size), "fuzz/model.3ds");
  int vertices = 0, faces = 0;
  for (const Model_3DS::Object& o : model.Objects()) {
    if (o.name.size() >= Model_3DS::kNameBytes) std::abort();
    if (o.normals.size() != o.vertices.size() || o.texCoords.size() != o.vertices.size() / 3 * 2) std::abort();
    for (uint16_t i : o.faces) {
      if (i >= o.VertexCount()) std::abort();
    }
    for (const Model_3DS::MaterialGroup& g : o.groups) {
      if (g.materialIndex < 0 || g.materialIndex > model.MaterialCount()) std::abort();
      for (uint16_t i : g.indices) {
        if (i >= o.VertexCount()) std::abort();
      }
    }
    vertices += o.VertexCount();
    faces += o.FaceCount();
  }
  for (const Model_3DS::Material& m : model.Materials()) {
    if (m.name.size() >= Model_3DS::kNameBytes) std::abort();
  }
  if (vertices != model.TotalVertices() || faces != model.TotalFaces()) std::abort();
  return 0;
}
