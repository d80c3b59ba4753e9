#pragma once

#include "modules/ball/ball_finder.h"

#include <vector>

// The ball finder settings the tracker's pane edits, in the grid's order: category,
// caption, kind and the field each item is bound to. "Display Output" settings take
// effect only on the finder edited; the others are copied from the template "ALL" into
// every camera's finder when edited there.
struct FinderSetting {
  enum Kind { kBool, kNumber, kDouble };
  const char* category;
  const char* caption;
  Kind kind;
  int BallFinderSettings::*number;       // kBool and kNumber
  double BallFinderSettings::*real;      // kDouble
  const char* format;                    // kDouble: display format
  int sliderMaximum;                     // > 0: a slider from 0
  bool copiedFromTemplate;
};

const std::vector<FinderSetting>& FinderSettingsTable();

// Copies the one setting of that caption from `from` into `to`; false, nothing copied,
// for an unknown caption or a "Display Output" setting.
bool CopyTemplateSetting(const BallFinderSettings& from, BallFinderSettings& to, const char* caption);
