#pragma once

#include "camera/core/camera_module.h"
#include "camera/decompress/jpeg_tables.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Visorium {

// Status key of MJPEG frames that could not be decoded whole.
constexpr int kStatusMJPEGDecodeFail = 14;

// A camera module that decodes a camera's MJPEG data into the frame's 8-bit image. The
// data is a JPEG frame's entropy-coded data without any header: the module rebuilds a
// whole stream in its work buffer (the header template, the quantisation table of the
// frame's quality and the camera's revision, the image size, the data, an end marker)
// and hands it to its decoder.
//
// A frame is only left valid with a whole decoded image. Rows the decoder did not
// deliver are zeroed, the frame is marked invalid (the camera then drops it unless it
// sends invalid frames) and a status is posted. Data whose stream would exceed the work
// buffer's largest capacity is refused the same way. ProcessPacket returns true in
// every case: the frame was handled.
//
// Threads: runs on the thread that decodes the frame; the work buffer is not locked,
// so one module decodes one frame at a time (the camera calls it under its lock).
class cModuleMJPEGDecompressor : public cCameraModule {
 public:
  static constexpr int kInitialCapacity = 65536;
  static constexpr int kCapacityStep = 65536;
  static constexpr int kMaxCapacity = 2097152;

  cModuleMJPEGDecompressor();
  ~cModuleMJPEGDecompressor() override;
  cModuleMJPEGDecompressor(const cModuleMJPEGDecompressor&) = delete;
  cModuleMJPEGDecompressor& operator=(const cModuleMJPEGDecompressor&) = delete;

  bool ProcessPacket(Camera* camera, const uint8_t* data, int length, Frame* frame, int width,
                     int height) override final;

  // The stream of the last frame (header, data, padding, end marker) and its size.
  const uint8_t* Stream() const { return mBuffer; }
  int StreamSize() const { return mStreamSize; }
  int Capacity() const { return mCapacity; }
  // Rows of the last frame that were decoded; its message when it failed.
  int LastRows() const { return mLastRows; }
  const std::string& LastMessage() const { return mLastMessage; }
  // Frames decoded whole and frames that failed, since construction (any thread).
  int DecodedCount() const { return mDecoded.load(); }
  int FailedCount() const { return mFailed.load(); }

  // Builds the stream into the work buffer; false (nothing built) when it would not
  // fit the largest capacity.
  bool BuildStream(int revision, int quality, const uint8_t* data, int length, int width, int height);

 protected:
  // Zero bytes appended after the data for an image of this width.
  virtual int Padding(int width) { (void)width; return 0; }
  // Decodes the stream into image (width x height bytes); returns the rows delivered
  // from the top and sets message when fewer than height.
  virtual int Decode(const uint8_t* stream, int size, uint8_t* image, int width, int height,
                     std::string& message) = 0;

 private:
  uint8_t mHeader[kMJPEGHeaderSize];
  uint8_t* mBuffer = nullptr;
  int mCapacity = kInitialCapacity;
  int mStreamSize = 0;
  int mLastRows = 0;
  std::string mLastMessage;
  std::atomic<int> mDecoded{0};
  std::atomic<int> mFailed{0};
};

// Decodes with libjpeg's decompression interface. Damaged data ends the decoding at
// the library's error exit; the library's warnings (corrupt entropy data) end it too.
class cModuleIJGDecompressor : public cModuleMJPEGDecompressor {
 protected:
  int Decode(const uint8_t* stream, int size, uint8_t* image, int width, int height,
             std::string& message) override;
};

// The engine's decoder, on libjpeg-turbo's TurboJPEG interface; an 832-pixel-wide image
// gets a zero byte and seven more after its data (in the module's own buffer).
class cModuleIPPDecompressor : public cModuleMJPEGDecompressor {
 public:
  cModuleIPPDecompressor();
  ~cModuleIPPDecompressor() override;

 protected:
  int Padding(int width) override { return width == 832 ? 8 : 0; }
  int Decode(const uint8_t* stream, int size, uint8_t* image, int width, int height,
             std::string& message) override;

 private:
  void* mHandle = nullptr;  // TurboJPEG decompressor
};

}  // namespace Visorium
