#pragma once

#include <cstdint>

namespace Visorium {

class Camera;
class Frame;

// Pieces every precision decoder shares: the camera sends the raw pixels of the runs
// around bright spots, the host paints them into the frame's image, finds the objects
// and refines small ones with the camera's pixel weights.

// Zeroes only the runs an earlier precision frame painted into the frame's image of
// width x height; true when that left the image all zero (false: zero it whole).
bool ClearPaintedRuns(Frame* frame, int width, int height);

// Paints the runs of data[start, end) into the frame's width x height image (zeroed
// before): each run a 3-byte header {x low, y low, bits 0-1 x high and bit 2 y high} or a
// 4-byte one {x, y little-endian}, then its pixel bytes up to a 0 byte, stored at most
// up to 3 pixels before the image's right edge. Bytes above threshold make segments,
// runs are remembered for ClearPaintedRuns. Stops at a run off the image, at 4000
// segments (status 6 posted) or, with stopAtRunLimit, 4000 runs; never reads data[end].
void PaintPrecisionRuns(Camera* camera, Frame* frame, const uint8_t* data, int start, int end, int width,
                        int height, int threshold, int headerSize, bool stopAtRunLimit);

// Weighted centroids of at most maxObjects objects (in order, skipping those of area
// maxArea or more) over their bounds grown by 2, kept 2 pixels inside the image; a faint
// pixel (0 < v <= threshold) counts only next to one of at least threshold in its 5 x 5
// square. An object without weight, or past 32-bit sums, keeps its run centroid.
void RefinePrecisionObjects(Camera* camera, Frame* frame, int width, int height, int threshold,
                            int maxObjects, float maxArea = 1024.0f);

}  // namespace Visorium
