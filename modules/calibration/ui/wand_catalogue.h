#pragma once

#include <QtCore/QString>

// The task-dialog catalogue of a wand calibration tool: the entries both tools show (wand
// selection, the warnings of the status view, the result report and the ground-plane
// errors), whether the wand selection enables hyperlinks, then the tool's own entries
// (each a <Dialog> element).
QString WandTaskDialogCatalogue(bool wandSelectionLinks, const char* ownEntries);
