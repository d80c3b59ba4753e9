#pragma once

// Tick steps of the graphs and the timeline bar: a row of four candidate steps (frames)
// and the most ticks that fit the pixels available.
//
// Rows: 0 {10, 25, 50, 100}, 1 {10, 30, 60, 120}, 2 {50, 100, 150, 200}, 3 {5, 10, 30, 60}.
// A row outside 0..3 is taken as the nearest row.

// Picks the smallest step s of the row with range / s (integer division) below the most
// ticks allowed for `pixels`, or the row's largest step when none is; stores it in `step`
// and returns range divided by the row's largest step.
int ChooseTickStep(int row, int range, int pixels, int& step);
