#pragma once

#include "files/export/export_replay.h"
#include "files/export/export_take.h"

// Writes the take as comma-separated rows: forty comment rows, the handedness row, the
// frame and trackable counts, the trackable definitions, then per replayed frame a
// frame row and one extended row per trackable. Rows end with CR LF; numbers are "%d"
// and "%.8f". Names are quoted, a double quote inside doubled.
//
// True when the file was written (also when there is nothing to replay); false when it
// cannot be created or written, when the engine raised an error during the replay, or
// when progress cancelled; then the target file is left as it was.
bool ExportCSV(cExportTake& take, const char* fileName, const ExportProgress& progress = {});
