#pragma once

// The program Lumetra as one piece. Everything the window needs beyond the shell is joined
// here before the window is built: the application's panes and views (with the views'
// records in projects), the tool modules in the program's order, and the handlers the
// modules leave to the program (the timeline panel's pane sizes and ticks reach the window
// by itself; the ball finder's questions become task dialogs; the club tracker's trackable
// command). The program's main calls it and so does every test of the whole window, so
// what a test sees is what the program does. User-interface thread, after the
// QApplication and before the engine core; calling it again changes nothing.
void WireLumetraProgram();
