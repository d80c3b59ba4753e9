/*
 * Counts, cell by cell, how many cameras see a volume and extracts the boundary of the part that
 * enough of them see. A filling pass calls Clear and ResetCellIterator, then NextCellCenter, with
 * one CountCurrentCell for each camera that sees the point. Threshold turns the counts into a list
 * of boundary cells, which NextSurfaceCell hands out from a position that Clear and
 * RewindSurfaceCells set back.
 */
#include "render/scene/capture_volume_grid.h"

#include <algorithm>
#include <cstring>

namespace {

// 256^3 cells already take 100 MB of arrays; no capture volume is drawn finer.
constexpr int kMaxCellsPerAxis = 256;

}  // namespace

CaptureVolumeGrid::CaptureVolumeGrid(float x0, float y0, float z0, float x1, float y1, float z1, int n)
    : mN(std::clamp(n, 0, kMaxCellsPerAxis)),
      mMinX(std::min(x0, x1)),
      mMaxX(std::max(x0, x1)),
      mMinY(std::min(y0, y1)),
      mMaxY(std::max(y0, y1)),
      mMinZ(std::min(z0, z1)),
      mMaxZ(std::max(z0, z1)) {
  const size_t cells = static_cast<size_t>(mN) * mN * mN;
  // Zeroed rather than left undefined: a grid drawn before its first fill shows nothing.
  mCounts = std::make_unique<uint8_t[]>(cells);
  // Sized for every cell, since all can lie on the surface: a fully covered 2 x 2 x 2 grid lists
  // all 8.
  mSurfaceCells = std::make_unique<int32_t[]>(cells);
  mFaceMasks = std::make_unique<uint8_t[]>(cells);
}

void CaptureVolumeGrid::Clear() {
  std::memset(mCounts.get(), 0, static_cast<size_t>(CellCount()));
  mSurfacePosition = 0;
}

void CaptureVolumeGrid::ResetCellIterator() {
  mIx = mIy = mIz = 0;
  mCurrent = 0;
}

void CaptureVolumeGrid::Center(int x, int y, int z, float& cx, float& cy, float& cz) const {
  const float sx = mMaxX - mMinX, sy = mMaxY - mMinY, sz = mMaxZ - mMinZ;
  cx = mMinX + sx / mN * x + 0.5f * sx / mN;
  cy = mMinY + sy / mN * y + 0.5f * sy / mN;
  cz = mMinZ + sz / mN * z + 0.5f * sz / mN;
}

bool CaptureVolumeGrid::NextCellCenter(float& x, float& y, float& z) {
  // Also ends an empty grid at once, before Center would divide by n = 0.
  if (mIz >= mN) return false;
  Center(mIx, mIy, mIz, x, y, z);
  // Kept before the step forward, so CountCurrentCell adds to the cell just returned.
  mCurrent = Index(mIx, mIy, mIz);
  if (++mIx == mN) {
    mIx = 0;
    if (++mIy == mN) {
      mIy = 0;
      ++mIz;
    }
  }
  return true;
}

void CaptureVolumeGrid::CountCurrentCell() {
  // The first test rejects the empty grid; the second keeps 255 from wrapping to 0.
  if (mCurrent < CellCount() && mCounts[mCurrent] < 255) ++mCounts[mCurrent];
}

bool CaptureVolumeGrid::IsCovered(int x, int y, int z, int threshold) const {
  // Outside counts as uncovered, which gives covered border cells their outer faces: in a fully
  // covered grid of n = 2, cell (0, 0, 0) gets 1 + 4 + 16 = 21.
  if (x < 0 || y < 0 || z < 0 || x >= mN || y >= mN || z >= mN) return false;
  return mCounts[Index(x, y, z)] >= threshold;
}

uint8_t CaptureVolumeGrid::FaceMask(int x, int y, int z, int t) const {
  uint8_t mask = 0;
  if (!IsCovered(x - 1, y, z, t)) mask |= FaceMinusX;
  if (!IsCovered(x + 1, y, z, t)) mask |= FacePlusX;
  if (!IsCovered(x, y - 1, z, t)) mask |= FaceMinusY;
  if (!IsCovered(x, y + 1, z, t)) mask |= FacePlusY;
  if (!IsCovered(x, y, z - 1, t)) mask |= FaceMinusZ;
  if (!IsCovered(x, y, z + 1, t)) mask |= FacePlusZ;
  return mask;
}

void CaptureVolumeGrid::Threshold(int threshold) {
  mSurfaceCount = 0;
  for (int z = 0; z < mN; ++z)
    for (int y = 0; y < mN; ++y)
      for (int x = 0; x < mN; ++x)
        if (IsCovered(x, y, z, threshold) && FaceMask(x, y, z, threshold) != 0)
          mSurfaceCells[mSurfaceCount++] = Index(x, y, z);
  for (int i = 0; i < mSurfaceCount; ++i) {
    const int index = mSurfaceCells[i];
    // Undoes Index: with n = 4, 27 splits into x 3, y 2, z 1, as 3 + 4 (2 + 4) = 27.
    mFaceMasks[i] = FaceMask(index % mN, (index / mN) % mN, index / (mN * mN), threshold);
  }
}

bool CaptureVolumeGrid::NextSurfaceCell(float& x, float& y, float& z, uint8_t& mask) {
  if (mSurfacePosition >= mSurfaceCount) return false;
  const int index = mSurfaceCells[mSurfacePosition];
  Center(index % mN, (index / mN) % mN, index / (mN * mN), x, y, z);
  mask = mFaceMasks[mSurfacePosition];
  ++mSurfacePosition;
  return true;
}
