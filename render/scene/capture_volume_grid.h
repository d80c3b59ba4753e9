#pragma once

#include <cstdint>
#include <memory>

// The capture-volume box of a camera group cut into n x n x n cubic cells, with the
// number of the group's cameras that see each cell's centre, and the cells on the
// surface of the region covered by at least a threshold of cameras, each with a mask of
// the faces that border uncovered space. Cell index of (x, y, z) = x + n (y + n z).
class CaptureVolumeGrid {
 public:
  // Face bits: set where the neighbour that way is not covered (or outside the grid).
  enum : uint8_t { FaceMinusX = 1, FacePlusX = 2, FaceMinusY = 4, FacePlusY = 8, FaceMinusZ = 16, FacePlusZ = 32 };

  // Corners in any order; n is taken within 0..256 (0: an empty grid). Counts are 0
  // until filled.
  CaptureVolumeGrid(float x0, float y0, float z0, float x1, float y1, float z1, int n);

  void Clear();
  void ResetCellIterator();
  bool NextCellCenter(float& x, float& y, float& z);
  void CountCurrentCell();  // saturates at 255 cameras
  bool IsCovered(int x, int y, int z, int threshold) const;
  void Threshold(int threshold);
  bool NextSurfaceCell(float& x, float& y, float& z, uint8_t& mask);
  void RewindSurfaceCells() { mSurfacePosition = 0; }

  float CellSizeX() const { return (mMaxX - mMinX) / mN; }
  float CellSizeY() const { return (mMaxY - mMinY) / mN; }
  float CellSizeZ() const { return (mMaxZ - mMinZ) / mN; }
  int CellsPerAxis() const { return mN; }
  int CellCount() const { return mN * mN * mN; }
  int SurfaceCount() const { return mSurfaceCount; }
  int Count(int x, int y, int z) const { return mCounts[Index(x, y, z)]; }

 private:
  int Index(int x, int y, int z) const { return x + mN * (y + mN * z); }
  void Center(int x, int y, int z, float& cx, float& cy, float& cz) const;
  uint8_t FaceMask(int x, int y, int z, int threshold) const;

  std::unique_ptr<uint8_t[]> mCounts;
  std::unique_ptr<int32_t[]> mSurfaceCells;
  std::unique_ptr<uint8_t[]> mFaceMasks;
  int32_t mSurfaceCount = 0;
  int32_t mSurfacePosition = 0;
  int32_t mN;
  float mMinX, mMaxX, mMinY, mMaxY, mMinZ, mMaxZ;
  int32_t mIx = 0, mIy = 0, mIz = 0;
  int32_t mCurrent = 0;
};
