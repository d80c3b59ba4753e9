#pragma once

#include "app/panes/tools/tool_pane_support.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>

class cAppCore;
class CMarkupStatic;
class QLineEdit;

// The "Accuracy" tab of the "1-Marker Calibration" pane: the user holds a two-marker wand
// of known length (typed in millimetres) in the volume; while exactly two 3D markers are
// in view the pane shows their distance and its error against that length. Refreshed on
// the window's tick, at most once per 0.05 s and only while visible. UI thread only.
class cAccuracyDialog : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDefaultWandLength = 250;   // mm

  cAccuracyDialog(cAppCore& core, QWidget* parent = nullptr);

  void UpdateMeasurement();   // per tick
  void ResetWandLength();     // a new or opened project

  // The result markup for `markers` markers in view at `distance` metres apart, with the
  // length text typed in the edit.
  static QString MeasurementMarkup(int markers, float distance, const QString& lengthText);

  QLineEdit* LengthEdit() const { return mLength; }
  CMarkupStatic* Result() const { return mResult; }
  ToolPanes::cUpdateThrottle& Throttle() { return mThrottle; }

 private:
  cAppCore& mCore;
  QLineEdit* mLength;
  CMarkupStatic* mPicture;
  CMarkupStatic* mResult;
  ToolPanes::cUpdateThrottle mThrottle;
};
