#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A 3D Studio (.3ds) model of a rigid body or trackable: triangle meshes, texture
// coordinates, materials with a diffuse colour and a texture map name. The file is a
// tree of chunks (uint16 id, uint32 length counting the 6-byte header, little-endian);
// unknown chunks are skipped by their length.
//
// Vertices are turned from the file's z-up axes to y-up: (x, y, z) is held as
// (x, z, -y). Every read is bounded by its chunk and the file: a chunk running past its
// parent is cut at the parent's end, counts are cut to what their chunk holds, names to
// 79 characters; faces naming a vertex the mesh lacks and material groups naming a face
// the list lacks are dropped, so every index held is valid for drawing.
class Model_3DS {
 public:
  static constexpr size_t kNameBytes = 80;   // a name's bytes with its NUL

  struct Material {
    std::string name;
    std::string textureFile;   // map file name joined to the model's folder; empty when none
    bool textured = false;     // a texture map was named
    uint8_t r = 0, g = 0, b = 0, a = 255;
  };

  struct MaterialGroup {
    std::vector<uint16_t> indices;   // three vertex indices per face
    int materialIndex = 0;           // the material count when the name matched none
  };

  struct Object {
    std::string name;
    std::vector<float> vertices;     // x, y, z per vertex
    std::vector<float> normals;      // unit length per vertex, or zero
    std::vector<float> texCoords;    // u, v per vertex
    bool textured = false;           // the file gave texture coordinates
    std::vector<uint16_t> faces;     // three vertex indices per face
    std::vector<MaterialGroup> groups;
    float posX = 0, posY = 0, posZ = 0;
    float rotX = 0, rotY = 0, rotZ = 0;
    int VertexCount() const { return static_cast<int>(vertices.size() / 3); }
    int FaceCount() const { return static_cast<int>(faces.size() / 3); }
  };

  Model_3DS() = default;

  // Loads the file; throws "load failed" when it cannot be opened or read.
  void Load(const char* path);
  // The same from bytes already read; path only gives the folder for texture maps.
  void Parse(std::span<const uint8_t> bytes, const std::string& path);

  const std::string& Path() const { return mPath; }
  const std::string& Folder() const { return mFolder; }
  int ObjectCount() const { return static_cast<int>(mObjects.size()); }
  int MaterialCount() const { return static_cast<int>(mMaterials.size()); }
  int TotalVertices() const { return mTotalVertices; }
  int TotalFaces() const { return mTotalFaces; }
  const std::vector<Object>& Objects() const { return mObjects; }
  const std::vector<Material>& Materials() const { return mMaterials; }

  // Set by the owner before drawing.
  float posX = 0, posY = 0, posZ = 0;
  float rotX = 0, rotY = 0, rotZ = 0;   // degrees
  float scale = 1.0f;
  bool lit = true;
  bool visible = true;
  bool showNormals = false;

 private:
  struct Chunk;
  void ReadEditor(const Chunk& editor);
  void ReadMaterial(const Chunk& chunk, Material& material);
  void ReadObject(const Chunk& chunk, Object& object);
  void ReadMesh(const Chunk& mesh, Object& object);
  void ReadFaces(const Chunk& list, Object& object);
  void Finish();

  std::span<const uint8_t> mBytes;
  std::string mPath;
  std::string mFolder;
  std::vector<Material> mMaterials;
  std::vector<Object> mObjects;
  int mTotalVertices = 0;
  int mTotalFaces = 0;
};

// The folder of a model path as the reader keeps it: surrounding double quotes removed,
// then up to and including the last "/" (or, when there is none, the last "\").
std::string Model3DSFolder(const std::string& path, std::string* cleanPath = nullptr);
