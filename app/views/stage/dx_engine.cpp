/*
 * Draws the stage views with OpenGL, using one context at a time. CreateDevice builds the
 * programs, shared buffers and textures, then lets the factory make the render sets; it must
 * succeed before anything is drawn. For each frame RenderView loads a view's camera and lights,
 * runs the render sets into that view's scene framebuffer, and Composite copies the result to the
 * target, where overlays and the label follow. Matrices, colour, textures and bones are only
 * stored by their setters; Prepare sends them with the next draw, so the last value set counts.
 * DestroyDevice takes everything down again and needs the same context to be current.
 */
#include "app/views/stage/dx_engine.h"

#include "app/views/stage/dx_shaders.h"
#include "app/views/stage/dx_view.h"
#include "app/views/stage/renderable.h"
#include "core/app_core.h"
#include "core/modules/application_module.h"

#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLExtraFunctions>
#include <QtOpenGL/QOpenGLShaderProgram>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The engine constructed last. The destructor clears it only when it still points to the engine
// being destroyed.
CDXEngine* gInstance = nullptr;

// Used twice in CreateDevice, to size the label texture and to fill it; the text is then fixed for
// the life of the device.
const char* const kLabel = "DirectX View";

// One vertex attribute; offset counts bytes from the start of a vertex.
struct AttributeLayout {
  int location;
  int components;
  GLenum type;
  int offset;
};

// Ties a shader pair to the vertex layout it reads. Draw calls take untyped pointers, so a
// caller's vertex struct must match stride and offsets exactly; nothing checks it.
struct TechniqueDef {
  int id;
  const char* name;
  const char* vertex;
  const char* pixel;
  int stride;
  std::vector<AttributeLayout> attributes;
  bool depthTest;   // the screen-quad techniques draw without it
};

using namespace StageShaders;

// The row order is the slot number used for Device::programs and Device::uniforms. Both arrays
// hold seven entries, so a new row needs them enlarged too. In the skin layout the indices fill
// bytes 28 to 31 and the normal starts at 44; the bytes between are not read.
const std::vector<TechniqueDef>& Techniques() {
  static const std::vector<TechniqueDef> techniques = {
      {kTechRenderMesh, "TechRenderMesh", kMeshVertex, kMeshPixel, 32,
       {{kPosition, 3, GL_FLOAT, 0}, {kNormal, 3, GL_FLOAT, 12}, {kTexcoord0, 2, GL_FLOAT, 24}}, true},
      {kTechRenderMeshNoLight, "TechRenderMeshNoLight", kMeshNoLightVertex, kMeshPixel, 32,
       {{kPosition, 3, GL_FLOAT, 0}, {kNormal, 3, GL_FLOAT, 12}, {kTexcoord0, 2, GL_FLOAT, 24}}, true},
      {kTechRenderColorVert, "TechRenderColorVert", kColorVertVertex, kColourPixel, 40,
       {{kPosition, 3, GL_FLOAT, 0}, {kNormal, 3, GL_FLOAT, 12}, {kColour, 4, GL_FLOAT, 24}}, true},
      {kTechRenderColorVertNoLight, "TechRenderColorVertNoLight", kColorVertNoLightVertex, kColourPixel, 28,
       {{kPosition, 3, GL_FLOAT, 0}, {kColour, 4, GL_FLOAT, 12}}, true},
      {kTechRenderSkinMesh, "TechRenderSkinMesh", kSkinVertex, kMeshPixel, 64,
       {{kPosition, 3, GL_FLOAT, 0},
        {kWeights, 4, GL_FLOAT, 12},
        {kIndices, 4, GL_UNSIGNED_BYTE, 28},
        {kNormal, 3, GL_FLOAT, 44},
        {kTexcoord0, 2, GL_FLOAT, 56}},
       true},
      {kTechRenderQuad, "TechRenderQuad", kQuadVertex, kQuadPixel, 32,
       {{kPosition, 4, GL_FLOAT, 0}, {kTexcoord0, 2, GL_FLOAT, 16}, {kTexcoord1, 2, GL_FLOAT, 24}}, false},
      {kTechRenderColorQuad, "TechRenderColorQuad", kColorQuadVertex, kColourPixel, 28,
       {{kPosition, 3, GL_FLOAT, 0}, {kColour, 4, GL_FLOAT, 12}}, false},
  };
  return techniques;
}

// For an unknown id this falls back to the first row, as SlotOf does, so layout and program still
// belong together.
const TechniqueDef& TechniqueOf(int id) {
  for (const TechniqueDef& technique : Techniques())
    if (technique.id == id) return technique;
  return Techniques().front();   // any other id: the mesh layout
}

// Where one light's fields sit in a program; -1 for a field the program lacks.
struct LightLocations {
  int dir = -1, diffuse = -1, ambient = -1, specular = -1, specularPower = -1;
};

// A program's uniform locations, looked up once when it is linked: a draw only sends values.
struct UniformLocations {
  int world = -1, view = -1, projection = -1, worldView = -1, viewProjection = -1, worldViewProjection = -1;
  int bones = -1, bonesPerVertex = -1, diffuse = -1, screen = -1, meshSampler = -1, quadSampler = -1;
  std::array<LightLocations, 5> lights;
};

// Works for any of the programs: uniformLocation gives -1 for a name the linked program does not
// use, and the sending code skips or ignores such locations.
UniformLocations LocateUniforms(QOpenGLShaderProgram& program) {
  UniformLocations u;
  u.world = program.uniformLocation("g_mWorld");
  u.view = program.uniformLocation("g_mView");
  u.projection = program.uniformLocation("g_mProj");
  u.worldView = program.uniformLocation("g_mWorldView");
  u.viewProjection = program.uniformLocation("g_mViewProj");
  u.worldViewProjection = program.uniformLocation("g_mWorldViewProj");
  u.bones = program.uniformLocation("g_mWorldArray");
  u.bonesPerVertex = program.uniformLocation("g_CurNumBones");
  u.diffuse = program.uniformLocation("g_Material.Diffuse");
  u.screen = program.uniformLocation("g_ScreenSize");
  u.meshSampler = program.uniformLocation("g_txMesh");
  u.quadSampler = program.uniformLocation("g_txQuad");
  // The order must match mLights, which ApplyLights fills by index: a view's fourth light, index
  // 3, reaches g_SpecLight1.
  const char* const names[5] = {"g_Light1", "g_Light2", "g_Light3", "g_SpecLight1", "g_SpecLight2"};
  for (size_t i = 0; i < u.lights.size(); ++i) {
    const QString base = QString::fromLatin1(names[i]);
    LightLocations& l = u.lights[i];
    l.dir = program.uniformLocation(base + ".Dir");
    l.diffuse = program.uniformLocation(base + ".Diffuse");
    l.ambient = program.uniformLocation(base + ".Ambient");
    l.specular = program.uniformLocation(base + ".Specular");
    l.specularPower = program.uniformLocation(base + ".SpecularPower");
  }
  return u;
}

void SetLight(QOpenGLShaderProgram& program, const LightLocations& l, const C3DLight::EffectLight& light) {
  // A program with neither field is taken as not using this light. Past this test a single
  // location may still be -1, which setUniformValue ignores.
  if (l.dir < 0 && l.diffuse < 0) return;
  program.setUniformValue(l.dir, light.direction[0], light.direction[1], light.direction[2]);
  program.setUniformValue(l.diffuse, light.diffuse[0], light.diffuse[1], light.diffuse[2], light.diffuse[3]);
  program.setUniformValue(l.ambient, light.ambient[0], light.ambient[1], light.ambient[2], light.ambient[3]);
  program.setUniformValue(l.specular, light.specular[0], light.specular[1], light.specular[2], light.specular[3]);
  program.setUniformValue(l.specularPower, light.specularPower);
}

}  // namespace

// The GL objects of one context.
struct CDXEngine::Device {
  // Indexed by SlotOf, like uniforms below.
  std::array<std::unique_ptr<QOpenGLShaderProgram>, 7> programs;
  std::array<UniformLocations, 7> uniforms;
  // One vertex and one index buffer serve all draws; each draw replaces their contents.
  GLuint vertexArray = 0, vertexBuffer = 0, indexBuffer = 0;
  GLuint whiteTexture = 0, labelTexture = 0;
  int labelWidth = 0, labelHeight = 0;
};

namespace {

int SlotOf(int id) {
  const auto& techniques = Techniques();
  for (size_t i = 0; i < techniques.size(); ++i)
    if (techniques[i].id == id) return static_cast<int>(i);
  return 0;
}

}  // namespace

namespace {

// The size is in pixels, not points, so text measures do not change with the screen's dots per
// inch.
QFont StageFont(int pixels) {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(pixels);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

}  // namespace

CDXEngine::FontSet::FontSet()
    : small(StageFont(16)), large(StageFont(42)), smallMetrics(small), largeMetrics(large) {}

// Made on first use instead of in the constructor, because Qt fonts need the application object to
// exist.
const CDXEngine::FontSet& CDXEngine::Fonts() const {
  if (!mFonts) mFonts = std::make_unique<FontSet>();
  return *mFonts;
}

CDXEngine::CDXEngine() {
  mViewMatrix.Identity();
  mProjectionMatrix.Identity();
  mWorld.Identity();
  mView.Identity();
  mProjection.Identity();
  gInstance = this;
}

// GL objects can only be deleted while their context is current, so the destructor first makes it
// current if it is not. It then detaches through mAttached, since Cleanup has already emptied
// mViews.
CDXEngine::~CDXEngine() {
  if (HasDevice() && QOpenGLContext::currentContext() != mContext) {
    // Gone before its views: the device is released in its context on a surface of its own.
    QOpenGLContext* context = mContext;
    // A context needs a surface to become current, and the window's may be gone. The surface takes
    // the context's own format so that the two are compatible.
    QOffscreenSurface surface;
    surface.setFormat(context->format());
    surface.create();
    if (context->makeCurrent(&surface)) {
      DestroyDevice();
      context->doneCurrent();
    }
  }
  // DestroyDevice runs Cleanup itself. Without a device, Cleanup still has to run to delete render
  // sets that were registered.
  if (HasDevice())
    DestroyDevice();
  else
    Cleanup();
  // Views that outlive the engine draw nothing and release nothing through it.
  for (CDXView* view : mAttached) view->mEngine = nullptr;
  mAttached.clear();
  mViews.clear();
  // If a second engine was constructed meanwhile, Instance keeps returning that one.
  if (gInstance == this) gInstance = nullptr;
}

CDXEngine* CDXEngine::Instance() { return gInstance; }

// The engine owns the registered sets that are not static and deletes them here; static ones live
// on and are only told that the device is gone. The draw list holds the same pointers, so it must
// be emptied as well. Views are dropped, not deleted.
void CDXEngine::Cleanup() {
  for (CRenderable* set : mAll) {
    if (set->IsStatic())
      set->OnDestroyDevice();
    else
      delete set;
  }
  mAll.clear();
  mDrawList.clear();
  mViews.clear();
}

// Needs the given context to be current. On failure it returns false, fills error if one was
// passed, and leaves the engine without a device.
bool CDXEngine::CreateDevice(QOpenGLContext* context, std::string* error) {
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  if (HasDevice()) return fail("The stage engine already draws in another view.");
  if (!context || QOpenGLContext::currentContext() != context) return fail("No current OpenGL context.");
  const QSurfaceFormat format = context->format();
  // The pair compares major version first: 4.1 passes although its minor number is below 3, and
  // 3.2 is refused.
  if (format.version() < qMakePair(3, 3) || context->isOpenGLES())
    return fail("OpenGL 3.3 is not available (the context offers " + std::to_string(format.majorVersion()) + "." +
                std::to_string(format.minorVersion()) + ").");
  QOpenGLExtraFunctions* gl = context->extraFunctions();
  auto device = std::make_unique<Device>();
  const auto& techniques = Techniques();
  // Programs are built into a local Device, so an early return frees those already linked and
  // leaves the members unchanged. Buffers are generated only after the last program links.
  for (size_t i = 0; i < techniques.size(); ++i) {
    auto program = std::make_unique<QOpenGLShaderProgram>();
    const QByteArray vertex = QByteArray(kCommon) + techniques[i].vertex;
    const QByteArray pixel = QByteArray(kCommon) + techniques[i].pixel;
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertex) ||
        !program->addShaderFromSourceCode(QOpenGLShader::Fragment, pixel) || !program->link())
      return fail(std::string("The technique ") + techniques[i].name + " does not build: " + program->log().toStdString());
    // Uniform locations exist only once the program is linked.
    device->uniforms[i] = LocateUniforms(*program);
    device->programs[i] = std::move(program);
  }
  gl->glGenVertexArrays(1, &device->vertexArray);
  gl->glGenBuffers(1, &device->vertexBuffer);
  gl->glGenBuffers(1, &device->indexBuffer);

  // Set before the textures are made, because those steps work through the engine and write into
  // mDevice.
  mContext = context;
  mGL = gl;
  mDevice = std::move(device);
  mTechnique = kTechNone;

  // Multisampling: the highest count from 2 to 16 the context takes for the scene format.
  GLint maxSamples = 0;
  gl->glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  mMultisample = false;
  mMultisampleType = 0;
  mMultisampleQuality = 0;
  // Keeps the last count within the limit: a context limit of 8 ends with mMultisampleType 8,
  // while a limit of 1 leaves multisampling off and the type 0.
  for (int samples = 2; samples <= kMaxSamples; ++samples) {
    if (samples > maxSamples) break;
    mMultisample = true;
    mMultisampleType = samples;
  }
  GLint drawBuffers = 1;
  gl->glGetIntegerv(GL_MAX_DRAW_BUFFERS, &drawBuffers);
  mRenderTargetCount = drawBuffers < 2 ? 1 : 2;

  const uint32_t white = 0x00FFFFFF;
  // Prepare binds this texture when the mesh or quad texture is 0, so the samplers have something
  // to read.
  CreateSolidTexture(*this, 1, 1, white, mDevice->whiteTexture);
  // The corner label, drawn from a texture of its text.
  mDevice->labelWidth = SmallMetrics().horizontalAdvance(QString::fromLatin1(kLabel)) + 2;
  mDevice->labelHeight = SmallMetrics().height();
  gl->glGenTextures(1, &mDevice->labelTexture);
  gl->glBindTexture(GL_TEXTURE_2D, mDevice->labelTexture);
  // Reserves storage only; the pixels come from RenderTextToTexture below.
  gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, mDevice->labelWidth, mDevice->labelHeight, 0, GL_RGBA,
                   GL_UNSIGNED_BYTE, nullptr);
  // OpenGL's default minification filter expects mipmaps. This texture has none and would count as
  // incomplete with that default.
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl->glBindTexture(GL_TEXTURE_2D, 0);
  RenderTextToTexture(kLabel, SmallFont(), 0, Qt::AlignLeft | Qt::AlignTop, 0xFF00FF00u, 0x0000FF00u,
                      mDevice->labelTexture);

  // Raised before the factory runs, so sets made there already see the new number.
  ++mGeneration;
  // No factory is not an error: the device then simply starts without render sets. If the factory
  // fails, DestroyDevice also removes the sets it had registered so far.
  if (mFactory && !mFactory(*this)) {
    DestroyDevice();
    return fail("The stage's render sets could not be made.");
  }
  return true;
}

// Reaches the sets that are registered but not drawn too.
void CDXEngine::ResetDevice(int width, int height) {
  if (!HasDevice()) return;
  for (CRenderable* set : mAll) set->OnResetDevice(*this, width, height);
}

// The order matters: sets and views give up their GL resources while the device still exists, and
// the views must do so before Cleanup empties mViews. The engine's own objects go last.
void CDXEngine::DestroyDevice() {
  if (!HasDevice()) return;
  for (CRenderable* set : mAll) set->OnLostDevice();
  for (CDXView* view : mViews) view->ReleaseTargets();
  Cleanup();
  QOpenGLExtraFunctions* gl = mGL;
  gl->glDeleteVertexArrays(1, &mDevice->vertexArray);
  gl->glDeleteBuffers(1, &mDevice->vertexBuffer);
  gl->glDeleteBuffers(1, &mDevice->indexBuffer);
  gl->glDeleteTextures(1, &mDevice->whiteTexture);
  gl->glDeleteTextures(1, &mDevice->labelTexture);
  mDevice.reset();   // the programs go with their context's objects
  mGL = nullptr;
  mContext = nullptr;
  mTechnique = kTechNone;
}

// Sets are updated before views, including sets outside the draw list.
void CDXEngine::Update(double time) {
  for (CRenderable* set : mAll) set->Update(time);
  for (CDXView* view : mViews) view->Update(time);
}

// Paints nothing itself; it asks the ready views for a repaint, and the drawing happens in
// RenderView.
void CDXEngine::Render() {
  for (CDXView* view : mViews)
    if (view->IsReady()) view->RequestRender();
}

// RenderView reads this for each frame, so a changed setting shows at the next repaint. The
// fallback serves only when there is no application core.
uint32_t CDXEngine::BackgroundColor() const {
  if (cAppCore* core = cAppCore::Existing()) return core->DisplaySettings().sceneBackgroundColor;
  return mFallbackBackground;
}

// Unused slots are zeroed because mLights is shared by the views: with two lights, slots 2 to 4
// would otherwise keep those of the view drawn before. Lights past the fifth are ignored.
void CDXEngine::ApplyLights(CDXView& view) {
  for (size_t i = 0; i < 5; ++i) {
    if (i < view.lights.size())
      view.lights[i]->ToEffectLight(mLights[i]);
    else
      std::memset(&mLights[i], 0, sizeof(mLights[i]));
  }
}

// Paints one whole frame into target, a framebuffer name. Other code uses the context between
// frames, so the state it relies on is set again here instead of being assumed.
void CDXEngine::RenderView(CDXView& view, uint32_t target) {
  if (!HasDevice() || !view.HasTargets()) return;
  QOpenGLExtraFunctions* gl = mGL;
  const int w = view.Width(), h = view.Height();
  mScreenWidth = static_cast<float>(w);
  mScreenHeight = static_cast<float>(h);
  // a. The view's camera.
  mViewMatrix = view.camera.view;
  mProjectionMatrix = view.camera.projection;
  // Device state as the design's reset sets it: alpha blending, depth test, CCW culling.
  gl->glEnable(GL_BLEND);
  gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl->glEnable(GL_DEPTH_TEST);
  gl->glDepthFunc(GL_LEQUAL);
  gl->glDepthMask(GL_TRUE);
  SetCullNone(false);
  // The scissor test and the colour and depth masks also restrict glClear, so they must be reset
  // before the clear below.
  gl->glDisable(GL_SCISSOR_TEST);
  gl->glDisable(GL_STENCIL_TEST);
  gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // SetTechnique skips an id that is already current. Forgetting it forces a fresh bind, as
  // another program may be bound by now.
  mTechnique = kTechNone;
  // c. Effect matrices with the identity world.
  Mat4 identity;
  identity.Identity();
  SetEffectMatrices(identity, mViewMatrix, mProjectionMatrix, true);
  // d. The scene target, cleared to the background.
  gl->glBindFramebuffer(GL_FRAMEBUFFER, view.DrawFramebuffer());
  gl->glViewport(0, 0, w, h);
  float background[4];
  UnpackColor(BackgroundColor(), background);
  // Alpha is fixed at 1 because Composite copies alpha to the window unblended; a lower value
  // would let the window show through.
  gl->glClearColor(background[0], background[1], background[2], 1.0f);
  gl->glClearDepthf(1.0f);
  gl->glClearStencil(0);
  gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  // e. Lights, the render sets in draw order, the modules.
  if (!mDrawList.empty()) {
    // With an empty draw list the modules' DrawDXView is skipped as well, though their overlays
    // below still run.
    ApplyLights(view);
    // Iterates over a copy, so a set that registers another one while rendering does not
    // invalidate the loop.
    for (CRenderable* set : std::vector<CRenderable*>(mDrawList)) set->Render(view);
    if (cAppCore* core = cAppCore::Existing())
      for (int i = 0; i < core->ModuleCount(); ++i)
        if (cApplicationModule* module = core->ModuleAt(i)) module->DrawDXView(this);
  }
  // f. Resolve the multisampled scene.
  if (view.Multisampled()) {
    // Composite samples SceneTexture, so the samples must be resolved first. Source and
    // destination rectangles are equal, as a multisample blit requires, and depth is not copied.
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, view.DrawFramebuffer());
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, view.SceneFramebuffer());
    gl->glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  // g. Composite onto the window.
  Composite(view, target);
  // h. Overlays.
  for (CRenderable* set : std::vector<CRenderable*>(mDrawList)) set->RenderOverlay(view);
  // Overlays go straight to the target, which Composite left bound, on top of the finished scene
  // and after the sets' own overlays.
  if (cAppCore* core = cAppCore::Existing())
    for (int i = 0; i < core->ModuleCount(); ++i)
      if (cApplicationModule* module = core->ModuleAt(i)) module->DrawDXOverlay(this, w, h);
  // i. The label.
  if (showLabel) DrawLabel(view);
  // j. Done; leave the state Qt's compositing expects.
  gl->glDisable(GL_CULL_FACE);
  gl->glDisable(GL_DEPTH_TEST);
  gl->glBindVertexArray(0);
  gl->glUseProgram(0);
  mTechnique = kTechNone;
  view.rendered = true;
  ++view.mFrames;
}

// Draws the scene texture as one quad over the view's size. Clearing the target's depth to 1 gives
// overlays that test depth an empty buffer to start from.
void CDXEngine::Composite(CDXView& view, uint32_t target) {
  QOpenGLExtraFunctions* gl = mGL;
  gl->glBindFramebuffer(GL_FRAMEBUFFER, target);
  gl->glViewport(0, 0, view.Width(), view.Height());
  gl->glClearDepthf(1.0f);
  gl->glClearColor(0, 0, 0, 1);
  gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Corners are in pixels, moved by half a pixel: a width of 800 spans -0.5 to 799.5.
  const float w = static_cast<float>(view.Width()), h = static_cast<float>(view.Height());
  // The scene texture's first row is the image's bottom (OpenGL's origin), so v runs
  // from 1 at the top to 0 at the bottom.
  const CDXQuadVertex quad[4] = {{-0.5f, -0.5f, 1, 1, 0, 1, 0, 1},
                                 {w - 0.5f, -0.5f, 1, 1, 1, 1, 1, 1},
                                 {-0.5f, h - 0.5f, 1, 1, 0, 0, 0, 0},
                                 {w - 0.5f, h - 0.5f, 1, 1, 1, 0, 1, 0}};
  gl->glDisable(GL_BLEND);   // the scene replaces the window's pixels, alpha included
  SetTechnique(kTechRenderQuad);
  SetQuadTexture(view.SceneTexture());
  BeginPass();
  // The strip starts top left, top right, bottom left, which is clockwise as seen.
  // SetCullNone(false) culls the opposite winding, so reordering the corners could make the quad
  // vanish.
  DrawPrimitiveUP(GL_TRIANGLE_STRIP, quad, 4);
  EndPass();
  gl->glEnable(GL_BLEND);
  mTechnique = kTechNone;
}

void CDXEngine::DrawLabel(CDXView& view) {
  (void)view;
  // The quad has the texture's own size, so text pixels map one to one at the top left corner.
  // Unlike in Composite, v is 0 at the top edge. It relies on the blending that Composite turned
  // back on.
  const float w = static_cast<float>(mDevice->labelWidth), h = static_cast<float>(mDevice->labelHeight);
  const CDXQuadVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0, 0, 0},
                                 {w - 0.5f, -0.5f, 0, 1, 1, 0, 1, 0},
                                 {-0.5f, h - 0.5f, 0, 1, 0, 1, 0, 1},
                                 {w - 0.5f, h - 0.5f, 0, 1, 1, 1, 1, 1}};
  SetTechnique(kTechRenderQuad);
  SetQuadTexture(mDevice->labelTexture);
  BeginPass();
  DrawPrimitiveUP(GL_TRIANGLE_STRIP, quad, 4);
  EndPass();
}

void CDXEngine::SetEffectMatrices(const Mat4& world, const Mat4& view, const Mat4& projection, bool commit) {
  (void)commit;   // uniforms are sent with every draw
  mWorld = world;
  mView = view;
  mProjection = projection;
}

// Uses the camera stored by RenderView, not the last matrices passed to SetEffectMatrices. A set
// that drew with its own view or projection therefore returns to the camera with this call.
void CDXEngine::SetWorldMatrix(const Mat4& world, bool commit) {
  SetEffectMatrices(world, mViewMatrix, mProjectionMatrix, commit);
}

// The colour stays in force for later draws, even across views, until it is set again.
void CDXEngine::SetDiffuse(float r, float g, float b, float a, bool commit) {
  (void)commit;
  mDiffuse[0] = r;
  mDiffuse[1] = g;
  mDiffuse[2] = b;
  mDiffuse[3] = a;
}

// kTechNone is ignored, so it cannot be used to clear the current technique.
void CDXEngine::SetTechnique(int id) {
  if (id == kTechNone || id == mTechnique) return;
  mTechnique = id;
  if (HasDevice()) mDevice->programs[static_cast<size_t>(SlotOf(id))]->bind();
}

void CDXEngine::BeginPass() {
  // Binds even if the technique has not changed, since code between SetTechnique and here may have
  // bound another program.
  if (HasDevice() && mTechnique != kTechNone) mDevice->programs[static_cast<size_t>(SlotOf(mTechnique))]->bind();
}

void CDXEngine::EndPass() {}

// Keeps just the texture name, without owning it: the texture must still exist when the draw
// happens. 0 selects the white texture.
void CDXEngine::SetMeshTexture(uint32_t texture) { mMeshTexture = texture; }

void CDXEngine::SetQuadTexture(uint32_t texture) { mQuadTexture = texture; }

void CDXEngine::SetBoneMatrices(const Mat4* matrices, int count, int bonesPerVertex) {
  // Matrices beyond kMaxBones are dropped and a negative count becomes 0. The matrices are copied,
  // so the caller's array may go away before the draw.
  mBoneCount = std::clamp(count, 0, kMaxBones);
  for (int i = 0; i < mBoneCount; ++i) mBones[static_cast<size_t>(i)] = matrices[i];
  mBonesPerVertex = bonesPerVertex;
}

void CDXEngine::SetDepthTest(bool on) {
  if (!HasDevice()) return;
  if (on)
    mGL->glEnable(GL_DEPTH_TEST);
  else
    mGL->glDisable(GL_DEPTH_TEST);
}

void CDXEngine::SetCullNone(bool none) {
  if (!HasDevice()) return;
  if (none) {
    mGL->glDisable(GL_CULL_FACE);
  } else {
    // Counter-clockwise triangles (as seen) are culled.
    mGL->glEnable(GL_CULL_FACE);
    mGL->glFrontFace(GL_CW);
    mGL->glCullFace(GL_BACK);
  }
}

// Sends the current technique's uniforms and vertex layout; false without a technique.
bool CDXEngine::Prepare(const void* vertices, int vertexCount) {
  // On false nothing was changed or sent, and the caller must skip both the draw and Finish.
  // Composite leaves no technique set, so an overlay has to choose one before it draws.
  if (!HasDevice() || mTechnique == kTechNone || !vertices || vertexCount <= 0) return false;
  QOpenGLExtraFunctions* gl = mGL;
  const TechniqueDef& technique = TechniqueOf(mTechnique);
  const size_t slot = static_cast<size_t>(SlotOf(mTechnique));
  QOpenGLShaderProgram& program = *mDevice->programs[slot];
  const UniformLocations& u = mDevice->uniforms[slot];
  // The uniform calls below write to the bound program, so this must come first.
  program.bind();
  Mat4 worldView, viewProjection, worldViewProjection;
  Mat4::Multiply(worldView, mWorld, mView);
  Mat4::Multiply(viewProjection, mView, mProjection);
  Mat4::Multiply(worldViewProjection, worldView, mProjection);
  auto matrix = [&](int location, const Mat4& m) {
    if (location >= 0) gl->glUniformMatrix4fv(location, 1, GL_FALSE, m.m);
  };
  matrix(u.world, mWorld);
  matrix(u.view, mView);
  matrix(u.projection, mProjection);
  matrix(u.worldView, worldView);
  matrix(u.viewProjection, viewProjection);
  matrix(u.worldViewProjection, worldViewProjection);
  if (mTechnique == kTechRenderSkinMesh) {
    // Sends the palette in one call, which relies on Mat4 holding its 16 floats and nothing else.
    // With no bones, the program keeps the matrices sent earlier.
    if (u.bones >= 0 && mBoneCount > 0) gl->glUniformMatrix4fv(u.bones, mBoneCount, GL_FALSE, mBones[0].m);
    program.setUniformValue(u.bonesPerVertex, mBonesPerVertex);
  }
  for (size_t i = 0; i < u.lights.size(); ++i) SetLight(program, u.lights[i], mLights[i]);
  if (u.diffuse >= 0) program.setUniformValue(u.diffuse, mDiffuse[0], mDiffuse[1], mDiffuse[2], mDiffuse[3]);
  if (u.screen >= 0) program.setUniformValue(u.screen, mScreenWidth, mScreenHeight);
  if (u.meshSampler >= 0) {
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, mMeshTexture ? mMeshTexture : mDevice->whiteTexture);
    program.setUniformValue(u.meshSampler, 0);
  }
  if (u.quadSampler >= 0) {
    // The quad texture uses unit 1, so it does not displace the mesh texture on unit 0. The filter
    // and wrap settings below belong to the texture object and stay with it after this draw.
    gl->glActiveTexture(GL_TEXTURE1);
    gl->glBindTexture(GL_TEXTURE_2D, mQuadTexture ? mQuadTexture : mDevice->whiteTexture);
    // Point minification, linear magnification, wrapping.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    program.setUniformValue(u.quadSampler, 1);
    // Back to unit 0, so that later code binding a texture without choosing a unit does not
    // replace the quad's.
    gl->glActiveTexture(GL_TEXTURE0);
  }
  // Read from OpenGL before the test is switched off, so Finish restores it only if it had been
  // on.
  mDepthBeforeDraw = gl->glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
  if (!technique.depthTest) gl->glDisable(GL_DEPTH_TEST);

  gl->glBindVertexArray(mDevice->vertexArray);
  gl->glBindBuffer(GL_ARRAY_BUFFER, mDevice->vertexBuffer);
  // The caller's array must be at least this long: four quad vertices of 32 bytes make 128.
  const size_t bytes = static_cast<size_t>(vertexCount) * static_cast<size_t>(technique.stride);
  gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), vertices, GL_STREAM_DRAW);
  // Attributes left enabled by a technique with more fields could read outside this draw's data.
  // The loop relies on kIndices being the highest location.
  for (int location = 0; location <= kIndices; ++location) gl->glDisableVertexAttribArray(location);
  for (const AttributeLayout& a : technique.attributes) {
    gl->glEnableVertexAttribArray(a.location);
    // GL_FALSE keeps integers unscaled: a bone index byte of 7 reaches the shader as 7.0, not as a
    // fraction of 255. The offset refers to the buffer bound above.
    gl->glVertexAttribPointer(a.location, a.components, a.type, GL_FALSE, technique.stride,
                              reinterpret_cast<const void*>(static_cast<uintptr_t>(a.offset)));
  }
  return true;
}

// Call only after Prepare returned true, as it uses the depth state saved there.
void CDXEngine::Finish() {
  // The screen-quad techniques turn the depth test off for their own draw only.
  if (!TechniqueOf(mTechnique).depthTest && mDepthBeforeDraw) mGL->glEnable(GL_DEPTH_TEST);
}

// The vertices are copied into the stream buffer, so the caller may free or reuse them on return.
void CDXEngine::DrawPrimitiveUP(uint32_t mode, const void* vertices, int vertexCount) {
  if (!Prepare(vertices, vertexCount)) return;
  mGL->glDrawArrays(mode, 0, vertexCount);
  Finish();
}

void CDXEngine::DrawIndexedPrimitiveUP(uint32_t mode, const void* vertices, int vertexCount, const uint16_t* indices,
                                       int indexCount) {
  // The index checks run before Prepare, so a refused draw leaves the GL state as it was.
  if (!indices || indexCount <= 0) return;
  for (int i = 0; i < indexCount; ++i)
    if (indices[i] >= vertexCount) return;   // an index past the vertices would read beyond them
  if (!Prepare(vertices, vertexCount)) return;
  // Must follow Prepare: the index buffer binding is stored in the vertex array object, which
  // Prepare binds.
  mGL->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mDevice->indexBuffer);
  mGL->glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexCount) * 2, indices, GL_STREAM_DRAW);
  // With an index buffer bound, the null pointer means offset 0 in it.
  mGL->glDrawElements(mode, indexCount, GL_UNSIGNED_SHORT, nullptr);
  Finish();
}

// Returns the position in mAll, or -1 for null or a set already registered. On success the engine
// owns a set that is not static. With draw false the set still gets updates and device events but
// is not rendered.
int CDXEngine::AddRenderable(CRenderable* renderable, bool draw) {
  if (!renderable || std::find(mAll.begin(), mAll.end(), renderable) != mAll.end()) return -1;
  if (draw) {
    if (std::find(mDrawList.begin(), mDrawList.end(), renderable) == mDrawList.end()) mDrawList.push_back(renderable);
    // Each drawn-last set goes to the back once per pass (the step past it skips the set
    // that moved up): sets made last keep the order grid ... selection tool, volume.
    for (size_t i = 0; i < mDrawList.size(); ++i) {
      CRenderable* set = mDrawList[i];
      if (!set->drawnLast) continue;
      // The size stays the same, so the loop ends. With one such set L, [L, A] becomes [A, L] at i
      // = 0, and at i = 1 L is put back in its own place.
      mDrawList.erase(mDrawList.begin() + static_cast<std::ptrdiff_t>(i));
      mDrawList.push_back(set);
    }
    renderable->registered = 1;
  }
  mAll.push_back(renderable);
  return static_cast<int>(mAll.size()) - 1;
}

// n counts from 0 among drawn sets of that kind, since n-- runs only when the kind matches: n = 1
// gives the second. Too few matches or a negative n give null. AddRenderable can reorder the list
// and so change the answer.
CRenderable* CDXEngine::FindRenderable(int kind, int n) const {
  for (CRenderable* set : mDrawList)
    if (set->GetKind() == kind && n-- == 0) return set;
  return nullptr;
}

// i is a place in the draw order, not the index that AddRenderable returns.
CRenderable* CDXEngine::DrawListItem(int i) const {
  if (i < 0 || i >= DrawListCount()) return nullptr;
  return mDrawList[static_cast<size_t>(i)];
}

void CDXEngine::AddView(CDXView* view) {
  if (!view) return;
  if (view->mEngine != this) view->SetEngine(this);
  // Searched after SetEngine, so a view that became listed during that call is not added twice.
  if (std::find(mViews.begin(), mViews.end(), view) == mViews.end()) mViews.push_back(view);
}

// Leaves the view's engine pointer and mAttached alone; a view that is not listed changes nothing.
void CDXEngine::RemoveView(CDXView* view) { mViews.erase(std::remove(mViews.begin(), mViews.end(), view), mViews.end()); }

// Four half-float channels, 8 bytes per pixel.
uint32_t CDXEngine::RenderTargetFormat() { return GL_RGBA16F; }

// Returns 0, meaning no format, for anything but the engine's own render target format.
uint32_t CDXEngine::FindDepthFormat(uint32_t renderTargetFormat) {
  // Every OpenGL 3.3 context renders to 16-bit depth with any colour format: the first
  // of the design's candidates.
  return renderTargetFormat == GL_RGBA16F ? GL_DEPTH_COMPONENT16 : 0;
}
