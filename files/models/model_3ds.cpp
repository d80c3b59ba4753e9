#include "files/models/model_3ds.h"

#include "camera/util/little_endian.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <functional>

namespace {

enum : uint16_t {
  kEditor = 0x3D3D,
  kObject = 0x4000,
  kMesh = 0x4100,
  kVertices = 0x4110,
  kFaces = 0x4120,
  kFaceMaterial = 0x4130,
  kTexCoords = 0x4140,
  kMaterial = 0xAFFF,
  kMaterialName = 0xA000,
  kDiffuse = 0xA020,
  kTextureMap = 0xA200,
  kTextureMap2 = 0xA030,
  kMapFile = 0xA300,
  kColourFloat = 0x0010,
  kColourBytes = 0x0011,
  kColourBytesGamma = 0x0012,
  kColourFloatGamma = 0x0013,
};

using Visorium::F32;
using Visorium::U16;
using Visorium::U32;

uint8_t ColourByte(float channel) {
  // x 255 truncated; out-of-range and NaN values are held at the ends.
  const float v = channel * 255.0f;
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}

}  // namespace

// Content of one chunk: [begin, end) of the file's bytes after its header.
struct Model_3DS::Chunk {
  uint16_t id = 0;
  size_t begin = 0;
  size_t end = 0;
};

namespace {

// Calls visit for every child chunk inside [from, end); a child longer than its parent
// is cut at the parent's end, a length shorter than its header ends the walk.
template <typename ChunkT>
void ForEachChild(std::span<const uint8_t> bytes, size_t from, size_t end, const std::function<void(const ChunkT&)>& visit) {
  size_t at = from;
  while (at + 6 <= end) {
    const uint16_t id = U16(bytes.data() + at);
    const uint32_t length = U32(bytes.data() + at + 2);
    if (length < 6) return;
    const size_t next = length > end - at ? end : at + length;
    ChunkT child;
    child.id = id;
    child.begin = at + 6;
    child.end = next;
    visit(child);
    at = next;
  }
}

// A NUL-terminated name at *at within end: at most 79 characters are kept; the rest of
// a longer name is stepped over up to its NUL so the data after it is read in place.
std::string ReadName(std::span<const uint8_t> bytes, size_t* at, size_t end) {
  std::string name;
  while (*at < end) {
    const char c = static_cast<char>(bytes[(*at)++]);
    if (c == '\0') break;
    if (name.size() + 1 < Model_3DS::kNameBytes) name += c;
  }
  return name;
}

// A uint16 count at *at, cut to the records of recordSize that fit before end.
size_t ReadCount(std::span<const uint8_t> bytes, size_t* at, size_t end, size_t recordSize) {
  if (*at + 2 > end) return 0;
  const size_t count = U16(bytes.data() + *at);
  *at += 2;
  return std::min(count, (end - *at) / recordSize);
}

}  // namespace

std::string Model3DSFolder(const std::string& path, std::string* cleanPath) {
  std::string clean = path;
  if (clean.find('"') != std::string::npos) {
    const size_t start = clean.find_first_not_of('"');
    clean = start == std::string::npos ? std::string() : clean.substr(start);
    clean = clean.substr(0, clean.find('"'));
  }
  size_t slash = clean.rfind('/');
  if (slash == std::string::npos) slash = clean.rfind('\\');
  if (cleanPath) *cleanPath = clean;
  return slash == std::string::npos ? std::string() : clean.substr(0, slash + 1);
}

void Model_3DS::Load(const char* path) {
  std::string clean;
  const std::string folder = Model3DSFolder(path ? path : "", &clean);
  std::FILE* file = std::fopen(clean.c_str(), "rbe");
  if (!file) throw "load failed";
  std::vector<uint8_t> bytes;
  uint8_t buffer[1 << 16];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw "load failed";
  Parse(bytes, path ? path : "");
}

void Model_3DS::Parse(std::span<const uint8_t> bytes, const std::string& path) {
  std::string clean;
  mFolder = Model3DSFolder(path, &clean);
  mPath = clean;
  mMaterials.clear();
  mObjects.clear();
  mBytes = bytes;
  if (bytes.size() >= 6) {
    // The first chunk's id is not tested; its length bounds the walk.
    const size_t length = U32(bytes.data() + 2);
    const size_t end = std::min(bytes.size(), std::max<size_t>(length, 6));
    ForEachChild<Chunk>(bytes, 6, end, [this](const Chunk& c) {
      if (c.id == kEditor) ReadEditor(c);
    });
  }
  mBytes = {};
  Finish();
}

void Model_3DS::ReadEditor(const Chunk& editor) {
  std::vector<Chunk> objects, materials;
  ForEachChild<Chunk>(mBytes, editor.begin, editor.end, [&](const Chunk& c) {
    if (c.id == kObject) objects.push_back(c);
    if (c.id == kMaterial) materials.push_back(c);
  });
  for (const Chunk& c : materials) {
    mMaterials.emplace_back();
    ReadMaterial(c, mMaterials.back());
  }
  for (const Chunk& c : objects) {
    mObjects.emplace_back();
    ReadObject(c, mObjects.back());
  }
}

void Model_3DS::ReadMaterial(const Chunk& chunk, Material& material) {
  ForEachChild<Chunk>(mBytes, chunk.begin, chunk.end, [&](const Chunk& c) {
    if (c.id == kMaterialName) {
      size_t at = c.begin;
      material.name = ReadName(mBytes, &at, c.end);
    } else if (c.id == kDiffuse) {
      ForEachChild<Chunk>(mBytes, c.begin, c.end, [&](const Chunk& colour) {
        const uint8_t* p = mBytes.data() + colour.begin;
        const size_t size = colour.end - colour.begin;
        if ((colour.id == kColourFloat || colour.id == kColourFloatGamma) && size >= 12) {
          material.r = ColourByte(F32(p));
          material.g = ColourByte(F32(p + 4));
          material.b = ColourByte(F32(p + 8));
        } else if ((colour.id == kColourBytes || colour.id == kColourBytesGamma) && size >= 3) {
          material.r = p[0];
          material.g = p[1];
          material.b = p[2];
        }
      });
    } else if (c.id == kTextureMap || c.id == kTextureMap2) {
      ForEachChild<Chunk>(mBytes, c.begin, c.end, [&](const Chunk& map) {
        if (map.id != kMapFile) return;
        size_t at = map.begin;
        const std::string file = ReadName(mBytes, &at, map.end);
        if (file.empty()) return;
        material.textureFile = mFolder + file;
        material.textured = true;
      });
    }
  });
}

void Model_3DS::ReadObject(const Chunk& chunk, Object& object) {
  size_t at = chunk.begin;
  object.name = ReadName(mBytes, &at, chunk.end);
  ForEachChild<Chunk>(mBytes, at, chunk.end, [&](const Chunk& c) {
    if (c.id == kMesh) ReadMesh(c, object);
  });
}

void Model_3DS::ReadMesh(const Chunk& mesh, Object& object) {
  // Vertices first, so that the faces are checked against the mesh's whole vertex list
  // wherever the face list stands.
  ForEachChild<Chunk>(mBytes, mesh.begin, mesh.end, [&](const Chunk& c) {
    size_t at = c.begin;
    if (c.id == kVertices) {
      const size_t count = ReadCount(mBytes, &at, c.end, 12);
      object.vertices.assign(count * 3, 0.0f);
      object.normals.assign(count * 3, 0.0f);
      // Faces of an earlier mesh of the object were checked against the list replaced here.
      object.faces.clear();
      object.groups.clear();
      for (size_t i = 0; i < count; ++i, at += 12) {
        const uint8_t* p = mBytes.data() + at;
        object.vertices[i * 3] = F32(p);
        object.vertices[i * 3 + 1] = F32(p + 8);
        object.vertices[i * 3 + 2] = -F32(p + 4);
      }
    } else if (c.id == kTexCoords) {
      const size_t count = ReadCount(mBytes, &at, c.end, 8);
      object.texCoords.assign(count * 2, 0.0f);
      for (size_t i = 0; i < count; ++i, at += 8) {
        object.texCoords[i * 2] = F32(mBytes.data() + at);
        object.texCoords[i * 2 + 1] = F32(mBytes.data() + at + 4);
      }
      object.textured = true;
    }
  });
  ForEachChild<Chunk>(mBytes, mesh.begin, mesh.end, [&](const Chunk& c) {
    if (c.id == kFaces) ReadFaces(c, object);
  });
}

void Model_3DS::ReadFaces(const Chunk& list, Object& object) {
  size_t at = list.begin;
  const size_t count = ReadCount(mBytes, &at, list.end, 8);
  const size_t vertexCount = object.vertices.size() / 3;
  // File face number to the face's place in the object's list; -1 for a dropped face.
  std::vector<int> kept(count, -1);
  object.faces.clear();
  object.groups.clear();
  for (size_t i = 0; i < count; ++i, at += 8) {
    const uint8_t* p = mBytes.data() + at;
    const uint16_t a = U16(p), b = U16(p + 2), c = U16(p + 4);
    if (a >= vertexCount || b >= vertexCount || c >= vertexCount) continue;
    kept[i] = static_cast<int>(object.faces.size());
    object.faces.insert(object.faces.end(), {a, b, c});
    const float* A = &object.vertices[a * 3];
    const float* B = &object.vertices[b * 3];
    const float* C = &object.vertices[c * 3];
    const float u[3] = {B[0] - C[0], B[1] - C[1], B[2] - C[2]};
    const float v[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
    const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    for (uint16_t index : {a, b, c}) {
      for (int k = 0; k < 3; ++k) object.normals[index * 3 + k] += n[k];
    }
  }
  // Material groups follow the faces inside the face list.
  ForEachChild<Chunk>(mBytes, at, list.end, [&](const Chunk& c) {
    if (c.id != kFaceMaterial) return;
    size_t p = c.begin;
    const std::string name = ReadName(mBytes, &p, c.end);
    const size_t faces = ReadCount(mBytes, &p, c.end, 2);
    MaterialGroup group;
    group.materialIndex = static_cast<int>(mMaterials.size());
    for (size_t m = 0; m < mMaterials.size(); ++m) {
      if (mMaterials[m].name == name) {
        group.materialIndex = static_cast<int>(m);
        break;
      }
    }
    for (size_t i = 0; i < faces; ++i, p += 2) {
      const uint16_t face = U16(mBytes.data() + p);
      if (face >= kept.size() || kept[face] < 0) continue;
      const uint16_t* f = &object.faces[static_cast<size_t>(kept[face])];
      group.indices.insert(group.indices.end(), f, f + 3);
    }
    object.groups.push_back(std::move(group));
  });
}

void Model_3DS::Finish() {
  mTotalVertices = 0;
  mTotalFaces = 0;
  for (Object& o : mObjects) {
    for (size_t i = 0; i + 2 < o.normals.size(); i += 3) {
      float* n = &o.normals[i];
      const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      if (length > 0) {
        for (int k = 0; k < 3; ++k) n[k] /= length;
      }
    }
    mTotalVertices += o.VertexCount();
    mTotalFaces += o.FaceCount();
    if (!o.textured) {
      o.texCoords.clear();
      for (int i = 0; i < o.VertexCount(); ++i) {
        o.texCoords.push_back(o.vertices[i * 3]);
        o.texCoords.push_back(o.vertices[i * 3 + 1]);
      }
    } else {
      // The coordinate array is drawn beside the vertex array: one pair per vertex.
      o.texCoords.resize(o.vertices.size() / 3 * 2, 0.0f);
    }
  }
}
