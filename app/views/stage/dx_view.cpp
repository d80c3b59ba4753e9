/*
 * Keeps a view's camera, lights and GL scene targets in step with its size and engine, and passes
 * its mouse input on. SetEngine has to come before Create, because CreateTargets reads mEngine and
 * fails without it. Create and Resize set up the camera first and then rebuild the targets, and a
 * failed build leaves the view with none. Each Update turns the camera and then gives the lights
 * the new view direction. Mouse messages other than the wheel go through Route, which offers them
 * to the camera before the shared tool.
 */
#include "app/views/stage/dx_view.h"

#include "app/views/stage/dx_engine.h"

#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLExtraFunctions>

#include <algorithm>

namespace {

// Shared by all views and not owned. Route and the destructor call through it, so it must be set
// to null before the tool is deleted.
CDXMouseTool* gMouseTool = nullptr;

// One grey level per term: SetupLights copies each value to red, green and blue alike.
struct LightSetup {
  Vec3 a;
  float diffuse, specular, power;
};

// The six lights of every view (the first five feed the techniques).
const LightSetup kLights[6] = {
    {{-2.0f, 2.0f, -1.6f}, 0.450980f, 0.4f, 50.0f}, {{1.0f, 0.6f, -2.0f}, 0.4f, 0.4f, 50.0f},
    {{0.0f, 0.05f, -0.2f}, 0.501961f, 0.4f, 50.0f}, {{0.0f, 2.0f, -1.6f}, 0.698039f, 0.961074f, 44.0f},
    {{0.0f, 2.0f, -0.5f}, 0.698039f, 0.854902f, 5.0f}, {{0.0f, 2.0f, -1.0f}, 0.8f, 1.0f, 60.0f},
};

}  // namespace

CDXView::CDXView() = default;

// The order matters. The tool hears of it while the view still has its engine and targets, and
// ReleaseTargets needs mEngine to reach the GL functions, so the engine is dropped last.
CDXView::~CDXView() {
  if (gMouseTool) gMouseTool->ViewDestroyed(*this);
  ReleaseTargets();
  SetEngine(nullptr);
}

// Takes the view out of both lists of the old engine, so that no pointer to it stays behind. With
// the new engine it joins only mAttached; the set of drawn views is joined in Create.
void CDXView::SetEngine(CDXEngine* engine) {
  if (mEngine == engine) return;
  if (mEngine) {
    mEngine->RemoveView(this);
    auto& attached = mEngine->mAttached;
    attached.erase(std::remove(attached.begin(), attached.end(), this), attached.end());
  }
  mEngine = engine;
  if (mEngine) mEngine->mAttached.push_back(this);
}

void CDXView::SetMouseTool(CDXMouseTool* tool) { gMouseTool = tool; }

CDXMouseTool* CDXView::MouseTool() { return gMouseTool; }

// The camera comes before the lights because their direction is taken from its eye and target.
// When the targets fail, the view stays in the engine's set with a working camera, but IsReady is
// false.
bool CDXView::Create(CDXEngine& engine, int w, int h) {
  engine.AddView(this);
  camera.Init(w, h);
  SetupLights();
  return CreateTargets(w, h, CDXEngine::RenderTargetFormat(), CDXEngine::FindDepthFormat(CDXEngine::RenderTargetFormat()));
}

bool CDXView::Resize(int w, int h) {
  camera.Resize(w, h);
  return CreateTargets(w, h, CDXEngine::RenderTargetFormat(), CDXEngine::FindDepthFormat(CDXEngine::RenderTargetFormat()));
}

// The old targets go first and the new size is stored before the checks, so a call that returns
// false still changes width, height and aspect.
bool CDXView::CreateTargets(int w, int h, uint32_t sceneFormat, uint32_t depthFormat) {
  ReleaseTargets();
  width = static_cast<float>(w);
  height = static_cast<float>(h);
  aspect = h > 0 ? width / height : 1.0f;
  if (!mEngine || !mEngine->HasDevice() || QOpenGLContext::currentContext() != mEngine->DeviceContext() || w <= 0 ||
      h <= 0)
    return false;
  QOpenGLExtraFunctions* gl = mEngine->GetDevice();
  GLint previous = 0;
  // The caller's framebuffer is put back at the end. Inside a QOpenGLWidget that is the widget's
  // own framebuffer and not 0, so it has to be asked for.
  gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  // Clears errors left by earlier calls. The count is bounded because an unusable context can go
  // on reporting errors without end.
  for (int i = 0; i < 8 && gl->glGetError() != GL_NO_ERROR; ++i) {
  }

  gl->glGenTextures(1, &mSceneTexture);
  gl->glBindTexture(GL_TEXTURE_2D, mSceneTexture);
  // With null data this only allocates; GL_RGBA and GL_HALF_FLOAT describe the pixels that are not
  // given, while sceneFormat sets the storage.
  gl->glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(sceneFormat), w, h, 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // The texture has a single level, and this tells GL not to expect mipmaps.
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  gl->glBindTexture(GL_TEXTURE_2D, 0);
  gl->glGenRenderbuffers(1, &mSceneDepth);
  gl->glBindRenderbuffer(GL_RENDERBUFFER, mSceneDepth);
  // A depth format of 0 means none was found: the scene then gets 16-bit depth, and the
  // multisampled targets are skipped below.
  gl->glRenderbufferStorage(GL_RENDERBUFFER, depthFormat ? depthFormat : GL_DEPTH_COMPONENT16, w, h);
  gl->glGenFramebuffers(1, &mSceneFramebuffer);
  gl->glBindFramebuffer(GL_FRAMEBUFFER, mSceneFramebuffer);
  gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mSceneTexture, 0);
  gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, mSceneDepth);
  bool ok = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

  if (ok && depthFormat != 0 && mEngine->MultisampleAvailable()) {
    // GL_MAX_SAMPLES is not the scene format's own limit: a count the targets cannot be
    // made with is tried lower, down to 2, before multisampling is switched off.
    for (int samples = mEngine->MultisampleType(); samples >= 2 && !mMultisampleFramebuffer; --samples) {
      // The test after this attempt also reads glGetError, so an error from the count tried before
      // must not be left for it.
      for (int i = 0; i < 8 && gl->glGetError() != GL_NO_ERROR; ++i) {
      }
      gl->glGenRenderbuffers(1, &mMultisampleColour);
      gl->glBindRenderbuffer(GL_RENDERBUFFER, mMultisampleColour);
      gl->glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, sceneFormat, w, h);
      gl->glGenRenderbuffers(1, &mMultisampleDepth);
      gl->glBindRenderbuffer(GL_RENDERBUFFER, mMultisampleDepth);
      gl->glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, depthFormat, w, h);
      gl->glGenFramebuffers(1, &mMultisampleFramebuffer);
      gl->glBindFramebuffer(GL_FRAMEBUFFER, mMultisampleFramebuffer);
      gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mMultisampleColour);
      gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, mMultisampleDepth);
      if (gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE && gl->glGetError() == GL_NO_ERROR) {
        // Later views start from the count that worked: if 8 and 7 fail and 6 works, the next view
        // begins at 6.
        mEngine->SetMultisampleType(samples);
      } else {
        gl->glDeleteFramebuffers(1, &mMultisampleFramebuffer);
        gl->glDeleteRenderbuffers(1, &mMultisampleColour);
        gl->glDeleteRenderbuffers(1, &mMultisampleDepth);
        // The loop runs on while the framebuffer name is 0, so clearing the names is what lets the
        // next lower count be tried.
        mMultisampleFramebuffer = mMultisampleColour = mMultisampleDepth = 0;
      }
    }
    // Multisampled targets that cannot be made at all switch multisampling off, not the view.
    if (!mMultisampleFramebuffer) mEngine->SetMultisampleOff();
  }
  gl->glBindRenderbuffer(GL_RENDERBUFFER, 0);
  gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  if (!ok) ReleaseTargets();
  return ok;
}

void CDXView::ReleaseTargets() {
  const bool any = mSceneTexture || mSceneFramebuffer || mSceneDepth || mMultisampleFramebuffer ||
                   mMultisampleColour || mMultisampleDepth;
  // GL names mean something only in their own context; deleting them with another one current
  // could hit unrelated objects that have the same numbers.
  if (any && mEngine && mEngine->HasDevice() && QOpenGLContext::currentContext() == mEngine->DeviceContext()) {
    QOpenGLExtraFunctions* gl = mEngine->GetDevice();
    // GL ignores the name 0 in these calls, so a partly built set needs no separate tests.
    gl->glDeleteFramebuffers(1, &mSceneFramebuffer);
    gl->glDeleteFramebuffers(1, &mMultisampleFramebuffer);
    gl->glDeleteTextures(1, &mSceneTexture);
    gl->glDeleteRenderbuffers(1, &mSceneDepth);
    gl->glDeleteRenderbuffers(1, &mMultisampleColour);
    gl->glDeleteRenderbuffers(1, &mMultisampleDepth);
  }
  // Without the context its objects are gone with it.
  mSceneTexture = mSceneFramebuffer = mSceneDepth = 0;
  mMultisampleFramebuffer = mMultisampleColour = mMultisampleDepth = 0;
}

bool CDXView::IsReady() const { return IsVisible() && width > 9 && height > 9 && HasTargets(); }

// The camera turns first, so that the lights follow this tick's direction and not the last one's.
void CDXView::Update(double time) {
  camera.AutoRotate(static_cast<float>(time));
  Vec3 direction;
  direction.Sub(camera.target, camera.eye);
  for (auto& light : lights) light->FollowView(direction);
}

void CDXView::SetupLights() {
  // Dropping the old lights lets this be called again without ending up with twelve.
  lights.clear();
  Vec3 direction;
  direction.Sub(camera.target, camera.eye);
  for (const LightSetup& setup : kLights) {
    auto light = std::make_unique<C3DLight>();
    light->baseA = setup.a;
    light->baseB.Set(0, 0, 0);
    for (int i = 0; i < 3; ++i) {
      light->diffuse[i] = setup.diffuse;
      light->ambient[i] = 0.188235f;
      light->specular[i] = setup.specular;
    }
    light->diffuse[3] = light->ambient[3] = light->specular[3] = 1.0f;
    light->specularPower = setup.power;
    light->specularEnabled = true;
    // Gives the light a direction at once, so a frame drawn before the first Update is lit
    // correctly.
    light->FollowView(direction);
    lights.push_back(std::move(light));
  }
}

// HandleMouse returning true means the camera used the message, and the tool then does not see it.
// The three buttons share the tool's calls, so the tool can tell them apart only by keyFlags.
void CDXView::Route(uint32_t message, uint32_t keyFlags, int x, int y) {
  if (camera.HandleMouse(message, keyFlags, x, y) || !gMouseTool) return;
  switch (message) {
    case kMouseMove:
      gMouseTool->MouseMove(*this, keyFlags, x, y);
      break;
    case kLButtonDown:
    case kMButtonDown:
    case kRButtonDown:
      gMouseTool->MouseDown(*this, keyFlags, x, y);
      break;
    case kLButtonUp:
    case kMButtonUp:
    case kRButtonUp:
      gMouseTool->MouseUp(*this, keyFlags, x, y);
      break;
    default:
      break;
  }
}

void CDXView::OnMouseMove(uint32_t keyFlags, int x, int y) { Route(kMouseMove, keyFlags, x, y); }
void CDXView::OnLButtonDown(uint32_t keyFlags, int x, int y) { Route(kLButtonDown, keyFlags, x, y); }
void CDXView::OnLButtonUp(uint32_t keyFlags, int x, int y) { Route(kLButtonUp, keyFlags, x, y); }
void CDXView::OnMButtonDown(uint32_t keyFlags, int x, int y) { Route(kMButtonDown, keyFlags, x, y); }
void CDXView::OnMButtonUp(uint32_t keyFlags, int x, int y) { Route(kMButtonUp, keyFlags, x, y); }
void CDXView::OnRButtonDown(uint32_t keyFlags, int x, int y) { Route(kRButtonDown, keyFlags, x, y); }
void CDXView::OnRButtonUp(uint32_t keyFlags, int x, int y) { Route(kRButtonUp, keyFlags, x, y); }
void CDXView::OnMouseWheel(uint32_t keyFlags, int x, int y) { camera.HandleMouse(kMouseWheel, keyFlags, x, y); }
