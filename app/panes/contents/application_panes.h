#pragma once

// Registers the application's pane contents with the pane set: the camera pane and the
// engine panes go into their docks in place of the placeholders. Call once, before the
// main window is created.
void RegisterApplicationPanes();
