/*
 * Tests a grid that counts how many cameras see each cell of a box and lists the outer cells of
 * the part seen often enough. A test clears the grid, walks the cell centres and counts the cell
 * just returned, then sets a threshold and walks the surface cells. Counts outlast both
 * ResetCellIterator and Threshold, so several passes add up and one set of counts can be
 * thresholded again.
 */
#include "render/scene/capture_volume_grid.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// Fills every cell with the same count, as that many cameras seeing everything.
void CoverAll(CaptureVolumeGrid& grid, int cameras) {
  grid.Clear();
  for (int c = 0; c < cameras; ++c) {
    // Goes back to the first cell but keeps the counts, so each pass adds one to every cell. With
    // 0 cameras only the Clear takes effect.
    grid.ResetCellIterator();
    float x, y, z;
    while (grid.NextCellCenter(x, y, z)) grid.CountCurrentCell();
  }
}

struct SurfaceCell {
  float x, y, z;
  uint8_t mask;
};

std::vector<SurfaceCell> Surface(CaptureVolumeGrid& grid) {
  std::vector<SurfaceCell> cells;
  SurfaceCell c;
  // The rewind lets a test list the surface again after another Threshold.
  grid.RewindSurfaceCells();
  while (grid.NextSurfaceCell(c.x, c.y, c.z, c.mask)) cells.push_back(c);
  return cells;
}

TEST(CaptureVolumeGrid, IteratesEveryCentreOnceXFastest) {
  CaptureVolumeGrid grid(2, -1, 4, -2, 1, 0, 4);  // corners in any order
  EXPECT_EQ(grid.CellsPerAxis(), 4);
  EXPECT_EQ(grid.CellCount(), 64);
  EXPECT_FLOAT_EQ(grid.CellSizeX(), 1.0f);
  EXPECT_FLOAT_EQ(grid.CellSizeY(), 0.5f);
  EXPECT_FLOAT_EQ(grid.CellSizeZ(), 1.0f);
  grid.ResetCellIterator();
  std::vector<std::array<float, 3>> centres;
  float x, y, z;
  while (grid.NextCellCenter(x, y, z)) centres.push_back({x, y, z});
  ASSERT_EQ(centres.size(), 64u);
  EXPECT_FALSE(grid.NextCellCenter(x, y, z));
  // The box starts at (-2, -1, 0) and the cells measure 1 x 0.5 x 1, so half a cell further in
  // gives (-1.5, -0.75, 0.5).
  EXPECT_EQ(centres[0], (std::array<float, 3>{-1.5f, -0.75f, 0.5f}));
  EXPECT_EQ(centres[1], (std::array<float, 3>{-0.5f, -0.75f, 0.5f})) << "x varies fastest";
  // A row has 4 cells, so index 4 starts the second row: x is back at its first value and y is one
  // cell of 0.5 further.
  EXPECT_EQ(centres[4], (std::array<float, 3>{-1.5f, -0.25f, 0.5f}));
  EXPECT_EQ(centres[63], (std::array<float, 3>{1.5f, 0.75f, 3.5f})) << "max less half a cell";

  CaptureVolumeGrid swapped(-2, 1, 0, 2, -1, 4, 4);
  swapped.ResetCellIterator();
  ASSERT_TRUE(swapped.NextCellCenter(x, y, z));
  EXPECT_EQ((std::array<float, 3>{x, y, z}), centres[0]) << "the same box";
}

TEST(CaptureVolumeGrid, CountsAndCoverage) {
  CaptureVolumeGrid grid(0, 0, 0, 1, 1, 1, 2);
  grid.Clear();
  grid.ResetCellIterator();
  float x, y, z;
  grid.NextCellCenter(x, y, z);
  grid.NextCellCenter(x, y, z);  // cell (1, 0, 0) is current
  grid.CountCurrentCell();
  grid.CountCurrentCell();
  EXPECT_EQ(grid.Count(1, 0, 0), 2);
  EXPECT_EQ(grid.Count(0, 0, 0), 0);
  EXPECT_TRUE(grid.IsCovered(1, 0, 0, 2));
  EXPECT_FALSE(grid.IsCovered(1, 0, 0, 3));
  // Every count reaches threshold 0, so only the range check can make these two false. Index 2 is
  // one past the end of a 2-cell axis.
  EXPECT_FALSE(grid.IsCovered(-1, 0, 0, 0)) << "outside is never covered";
  EXPECT_FALSE(grid.IsCovered(0, 2, 0, 0));
  // 300 cameras seeing one cell stay at 255, not 44.
  for (int i = 0; i < 298; ++i) grid.CountCurrentCell();
  // The 2 counts from above and these 298 make 300; a byte that wrapped would hold 300 - 256 = 44.
  EXPECT_EQ(grid.Count(1, 0, 0), 255);
}

TEST(CaptureVolumeGrid, SurfaceCellsAndTheirFaces) {
  struct Case {
    const char* name;
    int n, cameras, threshold;
    size_t surface;
  };
  // The surface is all cells less the inner ones: 27 - 1 = 26 for n = 3, and 64 - 8 = 56 for n =
  // 4.
  const Case cases[] = {
      {"one cell", 1, 1, 1, 1},
      {"full 3 x 3 x 3", 3, 2, 2, 26},
      {"threshold 0 covers all", 4, 0, 0, 56},
      {"threshold not reached", 3, 1, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureVolumeGrid grid(0, 0, 0, 3, 3, 3, c.n);
    CoverAll(grid, c.cameras);
    grid.Threshold(c.threshold);
    const std::vector<SurfaceCell> cells = Surface(grid);
    ASSERT_EQ(cells.size(), c.surface);
    const float cell = 3.0f / c.n;
    for (const SurfaceCell& s : cells) {
      // Every face bit marks an outer face of the grid, and every outer face is marked.
      uint8_t outer = 0;
      // Centres lie half a cell from the sides, so only the first layer is below one cell: for n =
      // 3 they are 0.5, 1.5 and 2.5. For n = 1 the centre 1.5 passes all six tests, which gives
      // mask 63.
      if (s.x < cell) outer |= CaptureVolumeGrid::FaceMinusX;
      if (s.x > 3 - cell) outer |= CaptureVolumeGrid::FacePlusX;
      if (s.y < cell) outer |= CaptureVolumeGrid::FaceMinusY;
      if (s.y > 3 - cell) outer |= CaptureVolumeGrid::FacePlusY;
      if (s.z < cell) outer |= CaptureVolumeGrid::FaceMinusZ;
      if (s.z > 3 - cell) outer |= CaptureVolumeGrid::FacePlusZ;
      EXPECT_EQ(s.mask, outer);
      EXPECT_FALSE(s.x == 1.5f && s.y == 1.5f && s.z == 1.5f && c.n == 3) << "the centre cell is inside";
    }
    if (c.n == 1) {
      EXPECT_EQ(cells[0].mask, 63);
    }
  }
}

TEST(CaptureVolumeGrid, HoleMakesInnerFacesAndRethresholdingRebuilds) {
  CaptureVolumeGrid grid(0, 0, 0, 3, 3, 3, 3);
  grid.Clear();
  grid.ResetCellIterator();
  float x, y, z;
  // Every cell seen by 2 cameras except the centre cell (index 13), seen by 1.
  for (int c = 0; c < 2; ++c) {
    grid.ResetCellIterator();
    // With x fastest, 1 + 3 * 1 + 9 * 1 = 13 is cell (1, 1, 1).
    for (int i = 0; grid.NextCellCenter(x, y, z); ++i)
      if (i != 13 || c == 0) grid.CountCurrentCell();
  }
  grid.Threshold(2);
  const std::vector<SurfaceCell> cells = Surface(grid);
  ASSERT_EQ(cells.size(), 26u);
  int innerFaces = 0;
  for (const SurfaceCell& s : cells) {
    // The middle cell of the minus x side: one face looks out of the grid, the opposite one into
    // the hole.
    if (s.x == 0.5f && s.y == 1.5f && s.z == 1.5f) {
      EXPECT_EQ(s.mask, CaptureVolumeGrid::FaceMinusX | CaptureVolumeGrid::FacePlusX);
    }
    if (s.x == 1.5f && s.y == 1.5f && s.z == 2.5f) {
      EXPECT_EQ(s.mask, CaptureVolumeGrid::FaceMinusZ | CaptureVolumeGrid::FacePlusZ);
    }
    // Two middle coordinates pick the central cell of each of the six sides. The hole itself would
    // match too and make 7 if it were listed.
    innerFaces += (s.x == 1.5f && s.y == 1.5f) || (s.x == 1.5f && s.z == 1.5f) || (s.y == 1.5f && s.z == 1.5f);
  }
  EXPECT_EQ(innerFaces, 6);
  // The centre is covered again but enclosed, so the count stays at 26. At threshold 3 no cell has
  // enough counts.
  grid.Threshold(1);
  EXPECT_EQ(Surface(grid).size(), 26u);
  grid.Threshold(3);
  EXPECT_EQ(Surface(grid).size(), 0u);
}

}  // namespace
