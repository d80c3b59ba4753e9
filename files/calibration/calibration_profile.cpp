/*
 * Turns a calibration profile into the bytes of a calibration file and back. Write checks the
 * counts, streams groups and cameras through ProfileWriter, pads and enciphers the result, zips it
 * and puts magic and version in front. Read undoes these steps in reverse order and parses the
 * records through ProfileReader. Both hand a small callable to the same field templates, so the
 * order of calls in those templates is the file layout, and the version decides which later fields
 * take part.
 */
#include "files/calibration/calibration_profile.h"

#include "camera/util/serializer.h"
#include "camera/util/zip_entries.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Working streams: most profiles are a few kilobytes.
constexpr int kBlockSize = 1 << 16;

// Property values in the profile stream. Reading past the end of the stream gives
// absent properties (zero flag bytes); a mask whose size the remaining bytes cannot
// back marks the stream malformed and is not allocated.
class ProfileReader {
 public:
  explicit ProfileReader(Core::cSerializer& stream) : mStream(stream) {}

  void Read(cProfileProperty<bool>& p) {
    // Any nonzero value byte reads as true, while the flag byte before it must be exactly 1. With
    // a flag of 2 the property counts as absent and no value byte is consumed.
    if (Present()) p.Set(mStream.ReadByte() != 0); else p.Clear();
  }
  void Read(cProfileProperty<int32_t>& p) {
    if (Present()) p.Set(mStream.ReadInt()); else p.Clear();
  }
  void Read(cProfileProperty<double>& p) {
    if (Present()) p.Set(mStream.ReadDouble()); else p.Clear();
  }
  template <size_t N>
  void Read(std::array<cProfileProperty<double>, N>& values) {
    for (auto& p : values) Read(p);
  }
  void Read(cProfileProperty<ProfileRectangle>& p) {
    if (!Present()) return p.Clear();
    ProfileRectangle r;
    r.mX1 = mStream.ReadInt();
    r.mY1 = mStream.ReadInt();
    r.mX2 = mStream.ReadInt();
    r.mY2 = mStream.ReadInt();
    p.Set(r);
  }
  void Read(cProfileProperty<CalibrationResultBytes>& p) {
    if (!Present()) return p.Clear();
    uint8_t head[8];
    mStream.ReadData(head, 8);   // the flag once more and seven bytes without meaning
    CalibrationResultBytes record{};
    mStream.ReadData(record.data(), 168);
    p.Set(record);
  }
  void Read(cProfileProperty<ProfileMask>& p) {
    // Cleared before anything is read, so a mask refused below leaves the property absent.
    p.Clear();
    if (!Present()) return;
    ProfileMask mask;
    mask.mBlocksAcross = mStream.ReadInt();
    mask.mBlocksDown = mStream.ReadInt();
    mask.mBlockSize = mStream.ReadInt();
    mask.mBlockSize2 = mStream.ReadInt();
    // Widened before multiplying: 65536 x 65536 is 4294967296, which does not fit in 32 bits. The
    // signs are tested separately because -2 x -3 gives a plausible 6.
    const int64_t bytes = static_cast<int64_t>(mask.mBlocksAcross) * mask.mBlocksDown;
    if (mask.mBlocksAcross < 0 || mask.mBlocksDown < 0 || bytes > mStream.Remaining()) {
      // Parsing goes on after this, out of step with the stream, until Read tests the flag at the
      // end of the camera. The flag is never reset, so a reader serves one stream.
      mMalformed = true;
      return;
    }
    mask.mBlocks.resize(static_cast<size_t>(bytes));
    if (bytes > 0) mStream.ReadData(mask.mBlocks.data(), static_cast<int>(bytes));
    p.Set(std::move(mask));
  }

  bool Malformed() const { return mMalformed; }

 private:
  bool Present() { return mStream.ReadByte() == 1; }

  Core::cSerializer& mStream;
  bool mMalformed = false;
};

class ProfileWriter {
 public:
  explicit ProfileWriter(Core::cSerializer& stream) : mStream(stream) {}

  void Write(const cProfileProperty<bool>& p) {
    if (Flag(p)) mStream.WriteBool(p.Value());
  }
  void Write(const cProfileProperty<int32_t>& p) {
    if (Flag(p)) mStream.WriteInt(p.Value());
  }
  void Write(const cProfileProperty<double>& p) {
    if (Flag(p)) mStream.WriteDouble(p.Value());
  }
  template <size_t N>
  void Write(const std::array<cProfileProperty<double>, N>& values) {
    // Every element carries its own flag, so part of an array can be absent.
    for (const auto& p : values) Write(p);
  }
  void Write(const cProfileProperty<ProfileRectangle>& p) {
    if (!Flag(p)) return;
    const ProfileRectangle& r = p.Value();
    mStream.WriteInt(r.mX1);
    mStream.WriteInt(r.mY1);
    mStream.WriteInt(r.mX2);
    mStream.WriteInt(r.mY2);
  }
  void Write(const cProfileProperty<CalibrationResultBytes>& p) {
    if (!Flag(p)) return;
    // Stands in for the eight bytes the reader skips. With the property's own flag, a present
    // record takes 1 + 8 + 168 = 177 bytes.
    const uint8_t head[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    mStream.WriteData(head, 8);
    mStream.WriteData(p.Value().data(), 168);
  }
  void Write(const cProfileProperty<ProfileMask>& p) {
    if (!Flag(p)) return;
    const ProfileMask& mask = p.Value();
    // Negative sizes go out as 0, because the reader treats a negative one as malformed.
    const int across = std::max(mask.mBlocksAcross, 0), down = std::max(mask.mBlocksDown, 0);
    mStream.WriteInt(across);
    mStream.WriteInt(down);
    mStream.WriteInt(mask.mBlockSize);
    mStream.WriteInt(mask.mBlockSize2);
    // Exactly across x down bytes, so the stream stays readable whatever the buffer holds.
    std::vector<uint8_t> blocks(static_cast<size_t>(across) * down, 0);
    // A short buffer is filled up with zeros, meaning unblocked, and a long one is cut: 4 x 3
    // blocks with 10 bytes held get two zeros at the end.
    std::copy_n(mask.mBlocks.begin(), std::min(blocks.size(), mask.mBlocks.size()), blocks.begin());
    if (!blocks.empty()) mStream.WriteData(blocks.data(), static_cast<int>(blocks.size()));
  }

 private:
  template <class T>
  bool Flag(const cProfileProperty<T>& p) {
    // Writes to the stream as well as answering, so it must be called exactly once per property,
    // before the value.
    mStream.WriteBool(p.IsPresent());
    return p.IsPresent();
  }

  Core::cSerializer& mStream;
};

void CheckRectangleCount(const cProfileProperty<int32_t>& count) {
  // An absent count passes and later counts as 0; 256 itself is allowed.
  if (count.IsPresent() && (count.Value() < 0 || count.Value() > cCalibrationCameraRecord::kMaxRectangles)) {
    throw "Block count out of range";
  }
}

int RectangleCount(const cProfileProperty<int32_t>& count) { return count.IsPresent() ? count.Value() : 0; }

// Both directions walk the records in one field order, so reader and writer cannot
// drift apart.
template <class Io, class Record>
void GroupFields(Io& io, Record& g, int version) {
  io(g.mReconstructionEnabled);
  io(g.mResidual);
  io(g.mMinimumAngle);
  io(g.mMinimumRays);
  io(g.mMinimumRayLength);
  io(g.mMaximumRayLength);
  io(g.mPixelGutter);
  io(g.mMaximum2DObjects);
  io(g.mMaximumCalculationTime);
  // Version 3 has no bytes for these two. Reading them anyway would take the flag of mRayRanking
  // for that of mDistance1 and shift all that follows.
  if (version >= 4) {
    io(g.mDistance1);
    io(g.mDistance2);
  }
  io(g.mRayRanking);
  io(g.mMinimumRayCount);
  io(g.mBoundReconstruction);
  io(g.mBounds);
  io(g.mInterleaveGroup);
  io(g.mShutterOffset);
  io(g.mPrecisionPacketCap);
}

// Up to the rectangle count; the rectangles and what follows differ by direction.
template <class Io, class Record>
void CameraFieldsHead(Io& io, Record& c) {
  io(c.mSerial);
  io(c.mRevision);
  io(c.mModel);
  io(c.mGroup);
  io(c.mPhysicalWidth);
  io(c.mPhysicalHeight);
  io(c.mExposure);
  io(c.mThreshold);
  io(c.mIntensity);
  io(c.mVideoType);
  io(c.mFrameRate);
  io(c.mFrameDecimation);
  io(c.mGrayscaleDecimation);
  io(c.mMJPEGQuality);
  io(c.mIRFilter);
  io(c.mAGC);
  io(c.mAEC);
  io(c.mHighPower);
  io(c.mHorizonAngle);
  io(c.mModelForm);
  io(c.mCalibrationResult);
  io(c.mPrincipalX);
  io(c.mPrincipalY);
  io(c.mFocalX);
  io(c.mFocalY);
  io(c.mRadial);
  io(c.mPosition);
  io(c.mOrientation);
  // Last in the head because Read must know it before it can size the rectangle vector.
  io(c.mRectangleCount);
}

template <class Io, class Record>
void CameraFieldsTail(Io& io, Record& c, int version) {
  io(c.mMask);
  // The additions accumulate: version 6 has the first two, version 7 all three. A new field
  // belongs after these, behind a higher version.
  if (version >= 5) io(c.mContinuousIR);
  if (version >= 6) io(c.mQuietMode);
  if (version >= 7) io(c.mTangential);
}

}  // namespace

bool cCalibrationProfile::Write(Core::cSerializer& out, int version) {
  // 9 becomes 7 and 1 becomes 3. The clamped value both selects the fields and goes into the
  // header, so that Read picks the same layout.
  version = std::clamp(version, kOldestVersion, kVersion);
  if (!mCameraCount.IsPresent() || mCameraCount.Value() < 1 || mCameraCount.Value() > kMaxCameras ||
      mCameraCount.Value() > static_cast<int>(mCameras.size())) {
    throw "Invalid camera count";
  }
  if (!mGroupCount.IsPresent() || mGroupCount.Value() < 1 || mGroupCount.Value() > kMaxGroups ||
      mGroupCount.Value() > static_cast<int>(mGroups.size())) {
    throw "Invalid camera group count";
  }
  Core::cSerializer stream(kBlockSize);
  ProfileWriter writer(stream);
  auto io = [&writer](const auto& p) { writer.Write(p); };
  writer.Write(mCameraCount);
  writer.Write(mGroupCount);
  for (int i = 0; i < mGroupCount.Value(); ++i) {
    stream.WriteInt(cCalibrationGroupRecord::kTag);
    GroupFields(io, mGroups[i], version);
  }
  // Only as many records as the count says are written; further ones in the vector are left out.
  for (int i = 0; i < mCameraCount.Value(); ++i) {
    const cCalibrationCameraRecord& camera = mCameras[i];
    CheckRectangleCount(camera.mRectangleCount);
    const int rectangles = RectangleCount(camera.mRectangleCount);
    // The count rules here too: 2 with three rectangles held writes the first two, while 4 would
    // index past the end and throws.
    if (rectangles > static_cast<int>(camera.mRectangles.size())) throw "Block count out of range";
    stream.WriteInt(cCalibrationCameraRecord::kTag);
    CameraFieldsHead(io, camera);
    for (int r = 0; r < rectangles; ++r) writer.Write(camera.mRectangles[r]);
    CameraFieldsTail(io, camera, version);
  }
  stream.WriteInt(kTrailer);

  // Rounds up to a multiple of 8, which the cipher insists on: 13 becomes 16, and 16 stays 16. The
  // zeroed vector supplies the padding.
  std::vector<uint8_t> item((static_cast<size_t>(stream.Size()) + 7) / 8 * 8, 0);
  stream.ReadData(item.data(), stream.Size());
  EncipherProfile(item.data(), static_cast<int>(item.size()), mKeyMaterial);

  Core::cSerializer none(1), data(kBlockSize), archive(kBlockSize);
  data.WriteData(item.data(), static_cast<int>(item.size()));
  if (!Core::ZipReplaceEntry(kItemName, none, archive, data)) {
    mErrorCode = 5;
    return false;
  }
  // The header goes out only once the archive exists, so neither a throw nor a failure above
  // leaves a partial file in out.
  out.WriteInt(kMagic);
  out.WriteInt(version);
  std::vector<uint8_t> bytes(static_cast<size_t>(archive.Size()));
  archive.ReadData(bytes.data(), static_cast<int>(bytes.size()));
  out.WriteData(bytes.data(), static_cast<int>(bytes.size()));
  mErrorCode = 0;
  return true;
}

bool cCalibrationProfile::Read(Core::cSerializer& in) {
  // Must come before the first read, since it compares what remains with the size of a whole file.
  if (in.Remaining() == kRetiredFileSize) throw "This calibration file is not longer supported. Please recalibrate";
  auto fail = [this](int code) {
    mErrorCode = code;
    return false;
  };
  if (in.ReadInt() != kMagic) return fail(4);
  mVersion = in.ReadInt();
  // The version is stored even when refused here. One above 7 is not refused and is parsed with
  // all version-dependent fields.
  if (mVersion <= 2) return fail(2);

  // The zip reader refuses items beyond its limit and grows only with what inflates.
  Core::cSerializer itemStream(kBlockSize);
  if (!Core::UnzipToSerializer(kItemName, in, itemStream) || itemStream.Size() == 0) return fail(7);
  std::vector<uint8_t> item(static_cast<size_t>(itemStream.Size()));
  itemStream.ReadData(item.data(), static_cast<int>(item.size()));
  // Deciphering cannot tell a wrong key: it yields other bytes, which only the checks on counts,
  // tags and trailer below can expose.
  DecipherProfile(item.data(), static_cast<int>(item.size()), mKeyMaterial);

  Core::cSerializer stream(kBlockSize);
  stream.WriteData(item.data(), static_cast<int>(item.size()));
  ProfileReader reader(stream);
  auto io = [&reader](auto& p) { reader.Read(p); };
  reader.Read(mCameraCount);
  // Bounds the count before it sizes a vector, so damaged input cannot ask for more than 256
  // records.
  if (!mCameraCount.IsPresent() || mCameraCount.Value() < 1 || mCameraCount.Value() > kMaxCameras) return fail(8);
  reader.Read(mGroupCount);
  if (!mGroupCount.IsPresent() || mGroupCount.Value() < 1 || mGroupCount.Value() > kMaxGroups) return fail(8);

  // Replaces all earlier records with empty ones, so fields the file's version lacks stay absent.
  mGroups.assign(static_cast<size_t>(mGroupCount.Value()), {});
  for (auto& group : mGroups) {
    // A record with a foreign tag is left empty; its tag bytes are consumed.
    if (stream.ReadInt() != cCalibrationGroupRecord::kTag) continue;
    GroupFields(io, group, mVersion);
  }
  mCameras.assign(static_cast<size_t>(mCameraCount.Value()), {});
  for (auto& camera : mCameras) {
    if (stream.ReadInt() != cCalibrationCameraRecord::kTag) continue;
    CameraFieldsHead(io, camera);
    // Has to precede the resize, where -1 cast to size_t would become an enormous size. It throws
    // instead of returning code 8.
    CheckRectangleCount(camera.mRectangleCount);
    camera.mRectangles.resize(static_cast<size_t>(RectangleCount(camera.mRectangleCount)));
    for (auto& rectangle : camera.mRectangles) reader.Read(rectangle);
    CameraFieldsTail(io, camera, mVersion);
    if (reader.Malformed()) return fail(8);
  }
  // Reached in step only if every record had the expected length. The padding after it is not
  // examined.
  if (stream.ReadInt() != kTrailer) return fail(8);
  mErrorCode = 0;
  return true;
}
