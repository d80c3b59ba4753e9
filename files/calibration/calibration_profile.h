#pragma once

#include "files/calibration/profile_cipher.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace Core {
class cSerializer;
}

// The calibration file (.cal) and the calibration profile it carries.
//
// File: int32 35071, int32 version (7 written; 3 and later read), then a zip archive
// with one item "caldata.dat": the profile stream, enciphered (profile_cipher.h). All
// values little-endian. Profile stream: camera count, group count, the group records,
// the camera records, int32 39406, then zero to seven padding bytes up to a multiple
// of 8.
//
// Every value is a property: one flag byte (only the byte 1 means present), then the
// value when present. Reading the value of an absent property throws "Accessing
// uninitialized property". Errors the reader reports through ErrorCode are listed
// with their texts in calibration_file.h.

// A presence-flagged value.
template <class T>
class cProfileProperty {
 public:
  bool IsPresent() const { return mPresent; }
  const T& Value() const {
    if (!mPresent) throw "Accessing uninitialized property";
    return mValue;
  }
  void Set(const T& value) {
    mValue = value;
    mPresent = true;
  }
  void Set(T&& value) {
    mValue = std::move(value);
    mPresent = true;
  }
  void Clear() {
    mValue = T{};
    mPresent = false;
  }

 private:
  T mValue{};
  bool mPresent = false;
};

struct ProfileRectangle {
  int32_t mX1 = 0, mY1 = 0, mX2 = 0, mY2 = 0;
  bool operator==(const ProfileRectangle&) const = default;
};

// A blocking mask: one byte per block, row by row, nonzero blocked.
struct ProfileMask {
  int32_t mBlocksAcross = 0;
  int32_t mBlocksDown = 0;
  int32_t mBlockSize = 0;
  int32_t mBlockSize2 = 0;   // the block size once more, as the format stores it
  std::vector<uint8_t> mBlocks;
  bool operator==(const ProfileMask&) const = default;
};

// The camera's 176-byte calibration result record. The file carries its first 168
// bytes; a record read from a file has its last 8 bytes zero.
using CalibrationResultBytes = std::array<uint8_t, 176>;

// One camera group's reconstruction settings, in the file's units (metres, degrees).
struct cCalibrationGroupRecord {
  static constexpr int32_t kTag = 4386;

  cProfileProperty<bool> mReconstructionEnabled;   // required
  cProfileProperty<double> mResidual;              // metres; required
  cProfileProperty<double> mMinimumAngle;          // degrees; required
  cProfileProperty<int32_t> mMinimumRays;          // required
  cProfileProperty<double> mMinimumRayLength;      // metres; required
  cProfileProperty<double> mMaximumRayLength;      // metres; required
  cProfileProperty<int32_t> mPixelGutter;
  cProfileProperty<int32_t> mMaximum2DObjects;
  cProfileProperty<int32_t> mMaximumCalculationTime;  // milliseconds
  cProfileProperty<double> mDistance1;             // metres; version 4 and later
  cProfileProperty<double> mDistance2;             // metres; version 4 and later
  cProfileProperty<bool> mRayRanking;              // with mMinimumRayCount
  cProfileProperty<int32_t> mMinimumRayCount;
  cProfileProperty<bool> mBoundReconstruction;     // with the six bounds
  std::array<cProfileProperty<double>, 6> mBounds; // min x, max x, min y, max y, min z, max z
  cProfileProperty<bool> mInterleaveGroup;
  cProfileProperty<int32_t> mShutterOffset;        // microseconds
  cProfileProperty<int32_t> mPrecisionPacketCap;   // bytes
};

// One camera: identity, settings, blocking and its calibrated model.
struct cCalibrationCameraRecord {
  static constexpr int32_t kTag = 13124;
  static constexpr int kMaxRectangles = 256;

  cProfileProperty<int32_t> mSerial;       // required
  cProfileProperty<int32_t> mRevision;     // required
  cProfileProperty<int32_t> mModel;
  cProfileProperty<int32_t> mGroup;        // absent: in no group
  cProfileProperty<int32_t> mPhysicalWidth;
  cProfileProperty<int32_t> mPhysicalHeight;
  cProfileProperty<int32_t> mExposure;
  cProfileProperty<int32_t> mThreshold;
  cProfileProperty<int32_t> mIntensity;
  cProfileProperty<int32_t> mVideoType;
  cProfileProperty<int32_t> mFrameRate;
  cProfileProperty<int32_t> mFrameDecimation;
  cProfileProperty<int32_t> mGrayscaleDecimation;
  cProfileProperty<int32_t> mMJPEGQuality;
  cProfileProperty<bool> mIRFilter;
  cProfileProperty<bool> mAGC;
  cProfileProperty<bool> mAEC;
  cProfileProperty<bool> mHighPower;
  cProfileProperty<double> mHorizonAngle;  // degrees
  cProfileProperty<int32_t> mModelForm;    // 1: the camera model below; 0: the result record; required
  cProfileProperty<CalibrationResultBytes> mCalibrationResult;
  cProfileProperty<double> mPrincipalX, mPrincipalY, mFocalX, mFocalY;
  std::array<cProfileProperty<double>, 3> mRadial;
  std::array<cProfileProperty<double>, 3> mPosition;      // metres
  std::array<cProfileProperty<double>, 9> mOrientation;   // the model's storage order
  cProfileProperty<int32_t> mRectangleCount;              // 0 to 256
  std::vector<cProfileProperty<ProfileRectangle>> mRectangles;  // as many as the count says
  cProfileProperty<ProfileMask> mMask;
  cProfileProperty<bool> mContinuousIR;                   // version 5 and later
  cProfileProperty<bool> mQuietMode;                      // version 6 and later
  std::array<cProfileProperty<double>, 2> mTangential;    // version 7 and later
};

class cCalibrationProfile {
 public:
  static constexpr int32_t kMagic = 35071;
  static constexpr int32_t kVersion = 7;
  static constexpr int32_t kOldestVersion = 3;
  static constexpr int32_t kTrailer = 39406;
  static constexpr int kMaxCameras = 256;
  static constexpr int kMaxGroups = 256;
  static constexpr int kRetiredFileSize = 8584;
  static constexpr const char* kItemName = "caldata.dat";

  cCalibrationProfile() = default;

  // Writes the whole file (header and archive) to out. The counts must be present,
  // 1 to 256 and within the records held ("Invalid camera count", "Invalid camera group
  // count" thrown otherwise); a rectangle count outside 0 to 256 throws "Block count
  // out of range". Error code 5 and nothing written when the archive cannot be built.
  // An older version (3 to 6) writes that version's layout without the later
  // properties, as older builds did.
  bool Write(Core::cSerializer& out, int version = kVersion);
  // Reads a whole file from in (at its start) into this profile. False with the error
  // code set for a wrong magic (4), an old version (2), a missing, empty or oversized
  // item (7), bad counts, malformed records or a wrong trailer (8). Throws the
  // retired-format text for an input of exactly 8584 bytes, and the cipher's and the
  // rectangle count's texts. On failure the profile's records are not to be used.
  bool Read(Core::cSerializer& in);
  int ErrorCode() const { return mErrorCode; }
  int Version() const { return mVersion; }   // of the last file read

  cProfileProperty<int32_t> mCameraCount;
  cProfileProperty<int32_t> mGroupCount;
  std::vector<cCalibrationGroupRecord> mGroups;
  std::vector<cCalibrationCameraRecord> mCameras;

  // The cipher's key material (a setting; the format's by default).
  ProfileKeyMaterial mKeyMaterial = DefaultProfileKeyMaterial();

 private:
  int mErrorCode = 0;
  int mVersion = kVersion;
};
