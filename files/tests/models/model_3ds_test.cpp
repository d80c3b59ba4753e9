/*
 * Builds 3DS files in memory from nested chunk helpers, parses them with Model_3DS and checks the
 * geometry, materials and groups it holds. The helpers work from the inside out: content is
 * complete before Chunk puts a header with its length in front, so a parent's length covers its
 * children. Damaged files come from the same helpers, by giving a false count or length or by
 * cutting bytes off the end. The last test loads fixture files from disk instead.
 */
#include "files/models/model_3ds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// 3DS chunks built field by field: a chunk is its id, its length with the header, then
// its content.
struct Bytes {
  std::vector<uint8_t> b;
  // Low byte first, keeping only the low 16 bits of v.
  Bytes& U16(int v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  Bytes& F32(float f) {
    // Copying the bits and shifting them out gives little-endian bytes whatever the host's byte
    // order.
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    return *this;
  }
  Bytes& Name(const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return *this;
  }
  Bytes& Raw(std::initializer_list<uint8_t> bytes) {
    b.insert(b.end(), bytes);
    return *this;
  }
  Bytes& Add(const Bytes& other) {
    b.insert(b.end(), other.b.begin(), other.b.end());
    return *this;
  }
};

// The length counts the 6 header bytes, 2 for the id and 4 for the length itself. lengthChange
// falsifies only the stored length, not the content: "A" with its zero byte is 2 bytes, so a
// change of -8 stores 0.
Bytes Chunk(int id, const Bytes& content, int lengthChange = 0) {
  Bytes c;
  c.U16(id);
  const uint32_t length = static_cast<uint32_t>(content.b.size() + 6 + lengthChange);
  for (int i = 0; i < 4; ++i) c.b.push_back(static_cast<uint8_t>(length >> (8 * i)));
  return c.Add(content);
}

Bytes Children(std::initializer_list<Bytes> chunks) {
  Bytes all;
  for (const Bytes& c : chunks) all.Add(c);
  return all;
}

Bytes Vertices(std::initializer_list<std::array<float, 3>> vertices) {
  Bytes b;
  b.U16(static_cast<int>(vertices.size()));
  for (const auto& v : vertices) b.F32(v[0]).F32(v[1]).F32(v[2]);
  return Chunk(0x4110, b);
}

// Each face takes four 16-bit values, the three vertex indices and a zero. The groups follow the
// face array inside the same chunk, so a reader finds them only after stepping over count times 8
// bytes.
Bytes Faces(std::initializer_list<std::array<int, 3>> faces, const Bytes& groups = {}) {
  Bytes b;
  b.U16(static_cast<int>(faces.size()));
  for (const auto& f : faces) b.U16(f[0]).U16(f[1]).U16(f[2]).U16(0);
  return Chunk(0x4120, b.Add(groups));
}

// The numbers listed are positions in the face array, not vertex indices.
Bytes Group(const std::string& material, std::initializer_list<int> faces) {
  Bytes b;
  b.Name(material).U16(static_cast<int>(faces.size()));
  for (int f : faces) b.U16(f);
  return Chunk(0x4130, b);
}

Bytes Object(const std::string& name, const Bytes& mesh) {
  Bytes b;
  b.Name(name);
  return Chunk(0x4000, b.Add(Chunk(0x4100, mesh)));
}

// rest may hold several chunks already joined by Children; they become siblings of the name chunk.
Bytes Material(const std::string& name, const Bytes& rest) {
  Bytes n;
  n.Name(name);
  return Chunk(0xAFFF, Children({Chunk(0xA000, n), rest}));
}

std::vector<uint8_t> File(const Bytes& editor) { return Chunk(0x4D4D, Chunk(0x3D3D, editor)).b; }

// One material with a float diffuse colour and a texture map; one object with a
// triangle in group "Red" and a second face in an unknown material.
std::vector<uint8_t> SmallModel() {
  Bytes colour;
  colour.F32(0.2f).F32(0.4f).F32(0.6f);
  Bytes map;
  map.Name("skin.tga");
  const Bytes material = Material("Red", Children({Chunk(0xA020, Chunk(0x0010, colour)),
                                                   Chunk(0xA200, Chunk(0xA300, map))}));
  const Bytes mesh = Children({Vertices({{1, 2, 3}, {4, 5, 6}, {0, 0, 0}, {1, 0, 0}}),
                               Faces({{0, 1, 2}, {2, 3, 0}}, Children({Group("Red", {0}), Group("Blue", {1})}))});
  return File(Children({material, Object("Body", mesh)}));
}

TEST(Model3DS, ReadsMeshesMaterialsAndGroups) {
  Model_3DS model;
  // The path only supplies the folder for texture names; the bytes come from memory. Its quotes
  // must not end up in that folder.
  model.Parse(SmallModel(), "/models/\"quoted\"");
  ASSERT_EQ(model.ObjectCount(), 1);
  ASSERT_EQ(model.MaterialCount(), 1);
  EXPECT_EQ(model.TotalVertices(), 4);
  EXPECT_EQ(model.TotalFaces(), 2);
  const Model_3DS::Material& m = model.Materials()[0];
  EXPECT_EQ(m.name, "Red");
  // The float colour is scaled by 255: 0.2 gives 51, 0.4 gives 102 and 0.6 gives 153. The file has
  // no transparency, so alpha is 255.
  EXPECT_EQ((std::vector<int>{m.r, m.g, m.b, m.a}), (std::vector<int>{51, 102, 153, 255}));
  EXPECT_EQ(m.textureFile, "/models/skin.tga");
  const Model_3DS::Object& o = model.Objects()[0];
  EXPECT_EQ(o.name, "Body");
  // z-up to y-up: (1, 2, 3) is held as (1, 3, -2).
  EXPECT_EQ(std::vector<float>(o.vertices.begin(), o.vertices.begin() + 6),
            (std::vector<float>{1, 3, -2, 4, 6, -5}));
  // Without coordinates in the file, each vertex's x and y.
  EXPECT_FALSE(o.textured);
  // The y is the held one, which is the file's z: vertex 0, (1, 2, 3) in the file, gives 1 and 3.
  EXPECT_EQ(o.texCoords, (std::vector<float>{1, 3, 4, 6, 0, 0, 1, 0}));
  EXPECT_EQ(o.faces, (std::vector<uint16_t>{0, 1, 2, 2, 3, 0}));
  ASSERT_EQ(o.groups.size(), 2u);
  // Groups hold vertex indices copied from their faces, three per face, so face 1 of "Blue"
  // becomes 2, 3, 0.
  EXPECT_EQ(o.groups[0].materialIndex, 0);
  EXPECT_EQ(o.groups[0].indices, (std::vector<uint16_t>{0, 1, 2}));
  EXPECT_EQ(o.groups[1].materialIndex, 1) << "unknown material: the material count";
  EXPECT_EQ(o.groups[1].indices, (std::vector<uint16_t>{2, 3, 0}));
  // Vertex 3 lies on the second face only: A (0, 0, 0), B (1, 0, 0), C (1, 3, -2) held;
  // (B - C) x (B - A) = (0, 2, 3), normalised.
  const float* n3 = &o.normals[9];
  // The length of (0, 2, 3) is the square root of 4 + 9.
  EXPECT_NEAR(n3[0], 0, 1e-6);
  EXPECT_NEAR(n3[1], 2 / std::sqrt(13.0f), 1e-6);
  EXPECT_NEAR(n3[2], 3 / std::sqrt(13.0f), 1e-6);
}

TEST(Model3DS, FolderOfThePath) {
  struct Case {
    const char* path;
    const char* folder;
  };
  // Quotes are dropped and the folder keeps its last separator. A forward slash takes precedence
  // even when a backslash comes later, so "a\b/c\body.3ds" gives "a\b/". A bare file name has an
  // empty folder.
  const Case cases[] = {
      {"models/body.3ds", "models/"},
      {"\"models/body.3ds\"", "models/"},
      {"C:\\models\\body.3ds", "C:\\models\\"},
      {"a\\b/c\\body.3ds", "a\\b/"},
      {"body.3ds", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Model3DSFolder(c.path), c.folder);
  }
}

// Whatever the bytes claim, nothing is read past a chunk or the file and every index
// kept is valid for drawing.
TEST(Model3DS, MalformedChunksAreBoundedAndIndicesValidated) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int objects, vertices, faces;
  };
  Bytes tooMany;
  tooMany.U16(1000).F32(1).F32(2).F32(3);   // claims 1000 vertices, holds one
  // The stored name must come out shorter than kNameBytes, yet the reader has to step over all 200
  // characters to find the mesh behind it.
  const Bytes longName = Object(std::string(200, 'n'), Vertices({{1, 2, 3}}));
  // A second mesh of the object with fewer vertices and no faces of its own.
  const Bytes twoMeshes = Chunk(0x4000, Bytes().Name("A")
                                            .Add(Chunk(0x4100, Children({Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                                                                         Faces({{0, 1, 2}}, Group("M", {0}))})))
                                            .Add(Chunk(0x4100, Vertices({{5, 5, 5}}))));
  std::vector<uint8_t> truncated = SmallModel();
  // The last chunk is group "Blue": 6 header bytes, 5 for the name, 2 for the count and 2 for its
  // face, 15 in all. Cutting 9 leaves just the header, so all 4 vertices and 2 faces are still
  // read.
  truncated.resize(truncated.size() - 9);
  // Counts are what survives. A claim of 1000 vertices yields the one present, and face 0, 1, 7 is
  // dropped because only 3 vertices exist. When a later mesh leaves the object a single vertex,
  // the earlier face goes too. An object chunk claiming more than its parent holds is still read
  // up to the parent's end, while one whose length is below its own header gives no object.
  const Case cases[] = {
      {"count past its chunk", File(Object("A", Chunk(0x4110, tooMany))), 1, 1, 0},
      {"face naming a missing vertex", File(Object("A", Children({Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                                                                 Faces({{0, 1, 2}, {0, 1, 7}})}))),
       1, 3, 1},
      {"faces of a mesh whose vertices a later mesh replaced", File(twoMeshes), 1, 1, 0},
      {"chunk longer than its parent", File(Chunk(0x4000, Bytes().Name("A"), 5000)), 1, 0, 0},
      {"chunk shorter than its header", File(Chunk(0x4000, Bytes().Name("A"), -8)), 0, 0, 0},
      {"file cut short", truncated, 1, 4, 2},
      {"name of 200 characters", File(longName), 1, 1, 0},
      {"empty", {}, 0, 0, 0},
      {"main chunk only", Chunk(0x4D4D, {}).b, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model_3DS model;
    model.Parse(c.bytes, "m.3ds");
    EXPECT_EQ(model.ObjectCount(), c.objects);
    EXPECT_EQ(model.TotalVertices(), c.vertices);
    EXPECT_EQ(model.TotalFaces(), c.faces);
    for (const Model_3DS::Object& o : model.Objects()) {
      EXPECT_LT(o.name.size(), Model_3DS::kNameBytes);
      // Two coordinates for every three vertex floats, even where the file holds none.
      EXPECT_EQ(o.texCoords.size(), o.vertices.size() / 3 * 2);
      for (uint16_t i : o.faces) EXPECT_LT(i, o.VertexCount());
      // Group indices are checked separately because they are copies: dropping a face from o.faces
      // alone would leave a bad index here.
      for (const auto& g : o.groups) {
        for (uint16_t i : g.indices) EXPECT_LT(i, o.VertexCount());
      }
    }
  }
}

TEST(Model3DS, GroupsNamingMissingFacesKeepOnlyTheFacesThatExist) {
  // Face 1 names vertex 9 of 3 and is dropped, and face 40 was never there. Of the group's list 1,
  // 0, 40 only face 0 is left.
  const Bytes mesh = Children({Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                               Faces({{0, 1, 2}, {0, 1, 9}}, Group("M", {1, 0, 40}))});
  Model_3DS model;
  model.Parse(File(Object("A", mesh)), "m.3ds");
  ASSERT_EQ(model.ObjectCount(), 1);
  ASSERT_EQ(model.Objects()[0].groups.size(), 1u);
  EXPECT_EQ(model.Objects()[0].groups[0].indices, (std::vector<uint16_t>{0, 1, 2}));
}

TEST(Model3DS, LoadRefusesAMissingFile) {
  Model_3DS model;
  // Load throws a plain string, not a std::exception, so a handler for std::exception would miss
  // it.
  try {
    model.Load("/nonexistent/model.3ds");
    FAIL() << "no throw";
  } catch (const char* text) {
    EXPECT_STREQ(text, "load failed");
  }
}

// Files written by another program's 3DS exporter load with the counts it wrote.
TEST(Model3DS, ExportedFixturesLoadWithMatchingCounts) {
  struct Case {
    const char* file;
    int objects, vertices, faces;
    std::vector<std::string> materials;
  };
  const Case cases[] = {
      {"cube.3ds", 3, 19, 13, {"DefaultMaterial_0", "Red_1", "Blue_2"}},
      {"quad.3ds", 1, 4, 2, {"DefaultMaterial_0", "Skin_1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Model_3DS model;
    const std::string path = std::string(LUMETRA_MODEL_FIXTURES) + "/" + c.file;
    // The path goes in with quotes around it, and the folder must come back without them.
    model.Load(("\"" + path + "\"").c_str());
    EXPECT_EQ(model.Folder(), std::string(LUMETRA_MODEL_FIXTURES) + "/");
    EXPECT_EQ(model.ObjectCount(), c.objects);
    EXPECT_EQ(model.TotalVertices(), c.vertices);
    EXPECT_EQ(model.TotalFaces(), c.faces);
    std::vector<std::string> names;
    for (const auto& m : model.Materials()) names.push_back(m.name);
    EXPECT_EQ(names, c.materials);
    for (const auto& o : model.Objects()) {
      int grouped = 0;
      for (const auto& g : o.groups) {
        // A group with an unknown material holds the material count as its index, so a smaller
        // index means its material was found.
        EXPECT_LT(g.materialIndex, model.MaterialCount()) << o.name;
        grouped += static_cast<int>(g.indices.size());
      }
      // Both sides count indices, three per face, so equal totals mean no face was left out of the
      // groups.
      EXPECT_EQ(grouped, static_cast<int>(o.faces.size())) << o.name << ": every face in a material group";
    }
  }
  Model_3DS quad;
  quad.Load((std::string(LUMETRA_MODEL_FIXTURES) + "/quad.3ds").c_str());
  // Material 1 is "Skin_1"; its texture name is joined to the folder of the loaded file.
  EXPECT_EQ(quad.Materials()[1].textureFile, std::string(LUMETRA_MODEL_FIXTURES) + "/skin.tga");
  // This file brings its own texture coordinates, unlike SmallModel, where they are derived from
  // the vertices.
  EXPECT_TRUE(quad.Objects()[0].textured);
}

}  // namespace
