#pragma once

#include <string>

class CRZTabView;

// What the wand calibration tools' panes ask of their module, whichever engine it runs.
class cWandCalibrationModule {
 public:
  virtual void StartWanding() = 0;     // creates the engine, or toggles "Wanding" and "Wanding Complete"
  virtual void ContinueWanding() = 0;  // the extraneous-markers warning's "Continue"
  virtual std::string& ResultSummary() = 0;
  virtual CRZTabView* TabView() = 0;
  virtual bool ExtraMarkersWarningEnabled() const = 0;

 protected:
  ~cWandCalibrationModule() = default;
};
