#pragma once

// Immediate-mode shapes of the 2D camera views. Discs and circles take their 60 rim
// points from one table of sines and cosines of multiples of 6 degrees, rounded corners
// and ellipses theirs from one of multiples of 5 degrees, so no frame computes a
// trigonometric function for them.

// A filled 60-segment disc as a fan whose centre vertex is the current origin: callers
// translate to the centre first and pass x = y = 0.
void DrawDisc(float x, float y, float r);
// A 60-segment line loop around (x, y).
void DrawCircle(float x, float y, float r);
// A rectangular frame of the given thickness inside the rectangle, as one strip.
void DrawFrameStrip(float x0, float y0, float x1, float y1, float thickness);
// Emits, inside the caller's glBegin / glEnd, the outline of a width x height image with a
// band of `band` above it (y from -band to height, y downward): quarter circles in 5-degree
// steps at the corners (square where a radius is 0), pushed out by margin. Vertices in the
// band take the outer colour, the others the inner one (RGBA). The first vertex is emitted
// again at the end so that a fan around a centre closes.
void EmitTileOutline(float width, float height, float band, float topRadius, float bottomRadius, float margin,
                     const float innerColour[4], const float outerColour[4]);
// Emits, inside the caller's glBegin / glEnd, the rim of an ellipse in 5-degree steps
// from 0 to 360 degrees (the first point again at the end).
void EmitEllipseRim(float cx, float cy, float rx, float ry);
// Alpha blending over what is drawn (source alpha, one minus source alpha).
void BlendOn();
// A cross of two lines of half size h through (x, y).
void DrawCross(float x, float y, float h);
// A line from (x0, y0) to (x1, y1).
void DrawLine(float x0, float y0, float x1, float y1);
// Outline of a rectangle.
void DrawRectOutline(float x0, float y0, float x1, float y1);
// A filled rectangle.
void DrawRectFill(float x0, float y0, float x1, float y1);
