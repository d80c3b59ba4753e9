#pragma once

#include "app/views/stage/c3d_view.h"
#include "common/src/types/mat4.h"

#include <QtGui/QFont>
#include <QtGui/QFontMetrics>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDXView;
class CRenderable;
class QOpenGLContext;
class QOpenGLExtraFunctions;

// Technique ids (CDXEngine::SetTechnique) and the vertex layouts they draw:
//   1 TechRenderMesh, 9 TechRenderMeshNoLight: position 3, normal 3, texcoord 2 (32 bytes)
//   22 TechRenderColorVert: position 3, normal 3, colour 4 (40 bytes)
//   23 TechRenderColorVertNoLight: position 3, colour 4 (28 bytes)
//   24 TechRenderSkinMesh: position 3, weights 4, indices 4 bytes, normal 3, texcoord 2 (64)
//   47 TechRenderQuad: pixel position 4 (x, y, z, w), texcoord 2, texcoord 2 (32 bytes)
//   48 TechRenderColorQuad: pixel position 3, colour 4 (28 bytes)
// Pixel positions are the view's client pixels, x right, y down (pixel centres at .0).
enum CDXTechniqueId : int {
  kTechNone = 0,
  kTechRenderMesh = 1,
  kTechRenderMeshNoLight = 9,
  kTechRenderColorVert = 22,
  kTechRenderColorVertNoLight = 23,
  kTechRenderSkinMesh = 24,
  kTechRenderQuad = 47,
  kTechRenderColorQuad = 48,
};

// Vertex records of the layouts above.
struct CDXColorVertex { float x, y, z, r, g, b, a; };                        // 28 bytes
struct CDXMeshVertex { float x, y, z, nx, ny, nz, u, v; };                   // 32 bytes
struct CDXLitColorVertex { float x, y, z, nx, ny, nz, r, g, b, a; };         // 40 bytes
struct CDXQuadVertex { float x, y, z, w, u0, v0, u1, v1; };                  // 32 bytes
struct CDXSkinVertex {                                                         // 64 bytes
  float x, y, z, w0, w1, w2, w3;
  uint8_t i[4];       // bone indices, in order
  float unused[3];    // keeps the normal at byte 44
  float nx, ny, nz, u, v;
};
static_assert(sizeof(CDXColorVertex) == 28 && sizeof(CDXMeshVertex) == 32 && sizeof(CDXLitColorVertex) == 40 &&
              sizeof(CDXQuadVertex) == 32 && sizeof(CDXSkinVertex) == 64);

// The stage engine: the renderer behind the stage views, on OpenGL 3.3 core with GLSL
// programs for the techniques. It owns the "device" (the GL objects of one context: the
// programs, the streaming vertex buffer, the fonts' label textures), the render sets
// (every set that is not static, once added) and the list of views; views own their
// scene targets (FP16 colour, multisampled when the context offers it, resolved before
// compositing).
//
// One instance per process (Instance()). The device lives with the context of the view
// that made it (CDXViewPort): made in that context's initialisation together with the
// render sets (the factory), released before the context is destroyed, and made again
// with new render sets when a context is made again. Every drawing call below needs the
// engine's context current, which it is inside RenderView and the render sets' calls.
// User-interface thread only.
class CDXEngine {
 public:
  static constexpr int kMaxBones = 26;
  static constexpr int kMaxSamples = 16;

  // Makes the render sets of a new device, each added with AddRenderable (draw set),
  // in the design's order. False when a set that must exist could not be made.
  using RenderSetFactory = std::function<bool(CDXEngine&)>;

  CDXEngine();
  virtual ~CDXEngine();
  CDXEngine(const CDXEngine&) = delete;
  CDXEngine& operator=(const CDXEngine&) = delete;

  // Deletes every render set that is not static, empties the lists and the view set
  // (views are not deleted); static sets release their device objects.
  virtual void Cleanup();

  static CDXEngine* Instance();   // the live engine or null

  void SetRenderSetFactory(RenderSetFactory factory) { mFactory = std::move(factory); }

  // The device in the current context (needs OpenGL 3.3 core). On failure: false, the
  // reason in *error, nothing kept.
  bool CreateDevice(QOpenGLContext* context, std::string* error);
  // Releases the sets and the device; the device's context must still exist.
  void DestroyDevice();
  // After the device was made and whenever the view's surface changes size: every set's
  // OnResetDevice with that size.
  void ResetDevice(int width, int height);
  bool HasDevice() const { return mGL != nullptr; }
  QOpenGLContext* DeviceContext() const { return mContext; }
  QOpenGLExtraFunctions* GetDevice() const { return mGL; }
  // Counts devices made (tests see a re-created context by it).
  int DeviceGeneration() const { return mGeneration; }

  // Per tick: Update every set, then every view; Render asks every ready view for a frame.
  void Update(double time);
  void Render();
  // One frame of one view into the framebuffer `target` (the view's window surface); the
  // engine's context is current. Called by the view when it paints.
  void RenderView(CDXView& view, uint32_t target);

  void SetEffectMatrices(const Mat4& world, const Mat4& view, const Mat4& projection, bool commit);
  void SetWorldMatrix(const Mat4& world, bool commit);
  void SetDiffuse(float r, float g, float b, float a, bool commit);
  void SetTechnique(int id);
  bool IsTechnique(int id) const { return mTechnique == id; }
  int CurrentTechnique() const { return mTechnique; }
  void BeginPass();
  void EndPass();
  // Texture sources of the techniques (GL texture names; 0 draws white for the mesh).
  void SetMeshTexture(uint32_t texture);
  void SetQuadTexture(uint32_t texture);
  // Bone palette of TechRenderSkinMesh (at most kMaxBones) and the bones per vertex.
  void SetBoneMatrices(const Mat4* matrices, int count, int bonesPerVertex);
  // Draws vertices of the current technique's layout from memory (mode: GL_LINES,
  // GL_TRIANGLES, GL_TRIANGLE_FAN, ...); indexed variant with 16-bit indices.
  void DrawPrimitiveUP(uint32_t mode, const void* vertices, int vertexCount);
  void DrawIndexedPrimitiveUP(uint32_t mode, const void* vertices, int vertexCount, const uint16_t* indices,
                              int indexCount);
  void SetDepthTest(bool on);
  void SetCullNone(bool none);   // off: the design's counter-clockwise culling

  // Render sets. AddRenderable takes ownership of sets that are not static; -1 when the
  // set is already listed, else its index in the "all" list.
  int AddRenderable(CRenderable* renderable, bool draw);
  CRenderable* FindRenderable(int kind, int n) const;
  CRenderable* DrawListItem(int i) const;
  int DrawListCount() const { return static_cast<int>(mDrawList.size()); }
  int RenderableCount() const { return static_cast<int>(mAll.size()); }

  // Views.
  void AddView(CDXView* view);      // when absent
  void RemoveView(CDXView* view);   // without deleting
  int ViewCount() const { return static_cast<int>(mViews.size()); }
  CDXView* View(int i) const { return mViews[static_cast<size_t>(i)]; }

  // Scene format and the depth format that goes with it.
  static uint32_t RenderTargetFormat();
  static uint32_t FindDepthFormat(uint32_t renderTargetFormat);
  bool MultisampleAvailable() const { return mMultisample; }
  int MultisampleType() const { return mMultisampleType; }
  int MultisampleQuality() const { return mMultisampleQuality; }
  void SetMultisampleOff() { mMultisample = false; }
  // A lower count a view's targets could be made with: every view uses it from then on.
  void SetMultisampleType(int samples) { mMultisampleType = samples; }

  // "Arial" 16 and 42 pixels high (the nearest face the system has), made on first use
  // (they need the application object).
  const QFont& SmallFont() const { return Fonts().small; }
  const QFont& LargeFont() const { return Fonts().large; }
  const QFontMetrics& SmallMetrics() const { return Fonts().smallMetrics; }
  const QFontMetrics& LargeMetrics() const { return Fonts().largeMetrics; }
  const Mat4& ViewMatrix() const { return mViewMatrix; }
  const Mat4& ProjectionMatrix() const { return mProjectionMatrix; }

  // Scene background as 0x00BBGGRR: the engine core's "3D Background Color" when there
  // is an engine core, else this value.
  void SetFallbackBackground(uint32_t bgr) { mFallbackBackground = bgr; }
  uint32_t BackgroundColor() const;

  bool showLabel = true;   // "DirectX View" in the corner of every view

 private:
  friend class CDXView;
  struct Device;

  void Composite(CDXView& view, uint32_t target);
  void DrawLabel(CDXView& view);
  void ApplyLights(CDXView& view);
  bool Prepare(const void* vertices, int vertexCount);
  void Finish();

  Mat4 mViewMatrix, mProjectionMatrix;
  bool mMultisample = false;
  int mMultisampleType = 0, mMultisampleQuality = 0;
  QOpenGLContext* mContext = nullptr;
  QOpenGLExtraFunctions* mGL = nullptr;
  struct FontSet {
    FontSet();
    QFont small, large;
    QFontMetrics smallMetrics, largeMetrics;
  };
  const FontSet& Fonts() const;
  mutable std::unique_ptr<FontSet> mFonts;
  std::unique_ptr<Device> mDevice;
  int mRenderTargetCount = 1;
  int mTechnique = kTechNone;
  std::vector<CRenderable*> mAll, mDrawList;
  std::vector<CDXView*> mViews;
  std::vector<CDXView*> mAttached;   // every live view pointing here, drawn or not
  RenderSetFactory mFactory;
  uint32_t mFallbackBackground = 0x00000000;
  int mGeneration = 0;

  // The effect's parameters, sent with every draw.
  Mat4 mWorld, mView, mProjection;
  C3DLight::EffectLight mLights[5] = {};
  float mDiffuse[4] = {1, 1, 1, 1};
  float mScreenWidth = 1, mScreenHeight = 1;
  uint32_t mMeshTexture = 0, mQuadTexture = 0;
  std::array<Mat4, kMaxBones> mBones;
  int mBoneCount = 0, mBonesPerVertex = 2;
  bool mDepthBeforeDraw = true;
};
