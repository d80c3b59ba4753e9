#pragma once

namespace Visorium {

class Camera;
class Frame;

// Pieces every precision decoder shares: the camera sends the raw pixels of the runs
// around bright spots, the host paints them into the frame's image, finds the objects
// and refines small ones with the camera's pixel weights.

// Zeroes only the runs an earlier precision frame painted into the frame's image of
// width x height; true when that left the image all zero (false: zero it whole).
bool ClearPaintedRuns(Frame* frame, int width, int height);

// Weighted centroids of at most maxObjects objects (in order, skipping those of area
// 1024 or more) over their bounds grown by 2, kept 2 pixels inside the image; a faint
// pixel (0 < v <= threshold) counts only next to one of at least threshold in its 5 x 5
// square. An object without weight, or past 32-bit sums, keeps its run centroid.
void RefinePrecisionObjects(Camera* camera, Frame* frame, int width, int height, int threshold,
                            int maxObjects);

}  // namespace Visorium
