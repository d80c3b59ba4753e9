#pragma once

#include "files/export/export_replay.h"
#include "files/export/export_take.h"

#include <string>
#include <vector>

// Writes the take as a C3D file in its floating-point, Intel form: a 512-byte header, a
// parameter section of 60 blocks (groups POINT, MANUFACTURER and TIMECODE), then from
// block 62 per frame per point x, y, z and a residual word (-1 for a point not seen in
// that frame). A marker's label fixes its point for the whole file; a marker without a
// label, or whose label another marker of its frame holds already, goes to an unlabelled
// point ("Unlabelled_1", "Unlabelled_2", ..: the frame's first such marker to the first);
// at most 500 points.
// More than 255 labels continue in LABELS2 and DESCRIPTIONS2, as the format provides.
//
// True when the file was written. False, after a message through the take, when there
// is nothing to replay, the take has more frames than the format's 16-bit frame fields
// hold, the point store cannot be had, the replay was cancelled or the file cannot be
// written; the target file is then left as it was. More than 500 points raise
// "Marker count exceeds allowable limit." to the caller.
bool ExportC3D(cExportTake& take, const char* fileName, const ExportProgress& progress = {});

constexpr int kC3DMaxPoints = 500;
constexpr int kC3DMaxFrames = 32767;
constexpr int kC3DLabelLength = 30;

// The 30-character blank-padded label of a point with the given marker label; -n names
// the n-th unlabelled point.
std::string C3DLabelText(int label, const std::vector<ExportTrackable>& trackables);
