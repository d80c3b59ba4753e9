#pragma once

#include "app/views/stage/c3d_view.h"

#include <cstdint>
#include <memory>
#include <vector>

class CDXEngine;
class CDXView;

// What a view hands the mouse events its camera control did not use (the rubber-band
// selection tool). Points are the view's client pixels; flags as in c3d_view.h.
class CDXMouseTool {
 public:
  virtual ~CDXMouseTool() = default;
  virtual void MouseMove(CDXView& view, uint32_t keyFlags, int x, int y) = 0;
  virtual void MouseDown(CDXView& view, uint32_t keyFlags, int x, int y) = 0;
  virtual int MouseUp(CDXView& view, uint32_t keyFlags, int x, int y) = 0;
  // The view is being destroyed: a tool that keeps it must let go of it.
  virtual void ViewDestroyed(CDXView& /*view*/) {}
};

// One stage view as the engine draws it: its camera (`camera`), its six lights and its
// scene targets in the engine's context: an FP16 colour texture, with multisampling a
// multisampled colour and depth pair resolved into it, a depth buffer, and the screen
// quad the scene is composited with. The window side (size, visibility, repaint) is the
// derived viewport's (dx_viewport.h). User-interface thread only; target calls need the
// engine's context current.
class CDXView {
 public:
  CDXView();
  virtual ~CDXView();   // tells the mouse tool, ReleaseTargets (when the context is still there), leaves the view set
  CDXView(const CDXView&) = delete;
  CDXView& operator=(const CDXView&) = delete;

  // Joins the engine's view set, Init of the camera, the lights, the targets.
  bool Create(CDXEngine& engine, int width, int height);
  // The camera's resize and the targets again at the new size.
  bool Resize(int width, int height);
  bool CreateTargets(int width, int height, uint32_t sceneFormat, uint32_t depthFormat);
  void ReleaseTargets();
  bool HasTargets() const { return mSceneTexture != 0; }
  // Visible, more than 9 x 9 pixels and with targets.
  virtual bool IsReady() const;
  virtual bool IsVisible() const { return true; }
  // Asks the window for a frame (the engine's Render); the view then calls RenderView.
  virtual void RequestRender() {}
  void Update(double time);
  void SetupLights();

  // Mouse entry points: the camera first, else the process's mouse tool (never the wheel).
  void OnMouseMove(uint32_t keyFlags, int x, int y);
  void OnLButtonDown(uint32_t keyFlags, int x, int y);
  void OnLButtonUp(uint32_t keyFlags, int x, int y);
  void OnMButtonDown(uint32_t keyFlags, int x, int y);
  void OnMButtonUp(uint32_t keyFlags, int x, int y);
  void OnRButtonDown(uint32_t keyFlags, int x, int y);
  void OnRButtonUp(uint32_t keyFlags, int x, int y);
  void OnMouseWheel(uint32_t keyFlags, int x, int y);

  static void SetMouseTool(CDXMouseTool* tool);   // not owned; null for none
  static CDXMouseTool* MouseTool();

  C3DView& Camera() { return camera; }
  const C3DView& Camera() const { return camera; }
  CDXEngine* Engine() const { return mEngine; }
  int Width() const { return static_cast<int>(width); }
  int Height() const { return static_cast<int>(height); }
  uint32_t SceneTexture() const { return mSceneTexture; }
  uint32_t SceneFramebuffer() const { return mSceneFramebuffer; }
  // The framebuffer the scene is drawn into: the multisampled one when there is one.
  uint32_t DrawFramebuffer() const { return mMultisampleFramebuffer ? mMultisampleFramebuffer : mSceneFramebuffer; }
  bool Multisampled() const { return mMultisampleFramebuffer != 0; }
  uint64_t FramesRendered() const { return mFrames; }

  bool rendered = false;   // set by the engine after it drew the view
  C3DView camera;
  std::vector<std::unique_ptr<C3DLight>> lights;
  float width = 0, height = 0, aspect = 1.0f;

 protected:
  // Points the view at an engine (null: none); the engine forgets the view when it goes.
  void SetEngine(CDXEngine* engine);

 private:
  friend class CDXEngine;
  void Route(uint32_t message, uint32_t keyFlags, int x, int y);

  CDXEngine* mEngine = nullptr;
  uint32_t mSceneTexture = 0, mSceneFramebuffer = 0, mSceneDepth = 0;
  uint32_t mMultisampleFramebuffer = 0, mMultisampleColour = 0, mMultisampleDepth = 0;
  uint64_t mFrames = 0;
};
