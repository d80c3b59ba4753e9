// MJPEG decompression modules: the rebuilt stream and the two decoders.
#include "camera/decompress/mjpeg_decompressor.h"

#include "camera/core/camera.h"
#include "camera/frames/frame.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <algorithm>

#include <jpeglib.h>
#include <jerror.h>
#include <turbojpeg.h>

namespace Visorium {

cModuleMJPEGDecompressor::cModuleMJPEGDecompressor() {
  // The template is built once and stays unpatched; BuildStream copies it for each frame, so one
  // frame's table and size never leak into the next.
  BuildMJPEGHeader(mHeader);
  mBuffer = new uint8_t[static_cast<size_t>(mCapacity)];
}

cModuleMJPEGDecompressor::~cModuleMJPEGDecompressor() { delete[] mBuffer; }

// Lays out header, data, padding and end marker in one contiguous buffer. The buffer only grows,
// and growing it invalidates a pointer obtained earlier from Stream().
bool cModuleMJPEGDecompressor::BuildStream(int revision, int quality, const uint8_t* data, int length,
                                           int width, int height) {
  const int padding = Padding(width);
  // Summed in 64 bits so that a huge length cannot wrap past the limit check. For 65200 data bytes
  // and width 832 the need is 65200 + 8 + 328 + 2 = 65538, which grows the buffer from 65536 to
  // 131072.
  const int64_t need = static_cast<int64_t>(std::max(length, 0)) + padding + kMJPEGHeaderSize + 2;
  if (need > kMaxCapacity) return false;
  if (need > mCapacity) {
    // The old stream is not carried over, because the whole buffer is rewritten below.
    delete[] mBuffer;
    mBuffer = nullptr;
    while (mCapacity < need && mCapacity < kMaxCapacity) mCapacity += kCapacityStep;
    mCapacity = std::min(mCapacity, kMaxCapacity);
    mBuffer = new uint8_t[static_cast<size_t>(mCapacity)];
  }
  std::memcpy(mBuffer, mHeader, kMJPEGHeaderSize);
  if (const uint8_t* table = MJPEGQuantTableFor(revision, quality)) {
    // Replaces the template's table in place; a null lookup leaves the copied one as it is.
    for (int n = 0; n < 64; ++n) mBuffer[kMJPEGQuantOffset + JPEGZigzagTable[n]] = table[n];
  }
  // Big-endian, high byte first: height 480 becomes 0x01, 0xE0.
  mBuffer[kMJPEGHeightOffset] = static_cast<uint8_t>(height >> 8);
  mBuffer[kMJPEGHeightOffset + 1] = static_cast<uint8_t>(height);
  mBuffer[kMJPEGWidthOffset] = static_cast<uint8_t>(width >> 8);
  mBuffer[kMJPEGWidthOffset + 1] = static_cast<uint8_t>(width);
  uint8_t* at = mBuffer + kMJPEGHeaderSize;
  if (length > 0) std::memcpy(at, data, static_cast<size_t>(length));
  at += std::max(length, 0);
  std::memset(at, 0, static_cast<size_t>(padding));
  at += padding;
  *at++ = 0xFF;
  *at++ = 0xD9;
  // Only the bytes written count, not the capacity, so the decoder never reads leftovers of a
  // longer earlier frame.
  mStreamSize = static_cast<int>(at - mBuffer);
  return true;
}

// Each check sets a message and skips the decoding; all failures then share one path that blanks
// the missing rows, marks the frame invalid and posts a status.
bool cModuleMJPEGDecompressor::ProcessPacket(Camera* camera, const uint8_t* data, int length, Frame* frame,
                                             int width, int height) {
  // Without a frame there is nothing to fill or mark, so neither counter moves.
  if (!frame) return true;
  uint8_t* image = frame->ImageBuffer();
  const int imageSize = frame->ImageSize();
  mLastRows = 0;
  mLastMessage.clear();
  // The JPEG size fields have 16 bits, hence the 0xFFFF limit. The product is taken in 64 bits,
  // since 65535 x 65535 overflows an int.
  if (!image || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF ||
      static_cast<int64_t>(width) * height > imageSize) {
    mLastMessage = "Image Size Mismatch";
  } else if (!data || length <= 0) {
    mLastMessage = "Frame Empty";
  } else if (!BuildStream(camera ? camera->Revision() : 0, frame->MJPEGQuality(), data, length, width,
                          height)) {
    mLastMessage = "Frame Too Large";
  } else {
    // Clamped because the row count becomes a byte offset into the image below.
    mLastRows = std::clamp(Decode(mBuffer, mStreamSize, image, width, height, mLastMessage), 0, height);
  }
  if (image) frame->CopyImage(nullptr);  // the image holds decoded data, not zeros
  // Both conditions are needed: a decoder may report a message although the row count is full.
  if (mLastRows == height && mLastMessage.empty()) {
    ++mDecoded;
    return true;
  }
  // Rows the decoder did not deliver never show stale or unwritten bytes.
  if (image && imageSize > 0) {
    // With 100 rows of a 640-wide image, clearing starts at byte 64000. After a refused frame the
    // row count is 0, so the whole image is cleared; a negative width counts as 0.
    const int64_t from = std::min<int64_t>(static_cast<int64_t>(mLastRows) * std::max(width, 0), imageSize);
    std::memset(image + from, 0, static_cast<size_t>(imageSize - from));
  }
  ++mFailed;
  frame->SetInvalid(true);
  if (mLastMessage.empty()) mLastMessage = "Decode Failed";
  if (camera) camera->PostStatus(kStatusMJPEGDecodeFail, 1.0, ("MJPEG: " + mLastMessage).c_str());
  return true;
}

// --- libjpeg ---

namespace {

struct ErrorManager {
  // Must stay the first member: the callbacks cast the library's pointer to this base back to the
  // whole struct.
  jpeg_error_mgr base;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  int warnings;
  JDIMENSION rowsAtWarning;
};

// The library requires that this handler does not return. The text is formatted before the jump,
// while the failing object is still intact.
void ErrorExit(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings (corrupt entropy data) end the decoding at the rows delivered so far; bytes
// after the last block only warn about themselves.
void EmitMessage(j_common_ptr info, int level) {
  // Levels of zero and above are trace messages; only a negative level is a warning.
  if (level >= 0 || info->err->msg_code == JWRN_EXTRANEOUS_DATA) return;
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  // The first warning supplies the text and the row; later ones only raise the count.
  if (errors->warnings++ == 0) {
    (*info->err->format_message)(info, errors->message);
    // The scanline counter advances after a row is delivered, so it excludes the row being read: a
    // warning during the 17th row records 16.
    errors->rowsAtWarning = info->is_decompressor ? reinterpret_cast<j_decompress_ptr>(info)->output_scanline : 0;
  }
}

// Serves as both the start and the end callback, since a memory source has nothing to open or
// release.
void SourceNothing(j_decompress_ptr) {}

// The whole stream is in memory: asking for more is the premature end of the input.
boolean SourceFill(j_decompress_ptr info) {
  // The handler formats its text from this code, so it is set first.
  info->err->msg_code = JERR_INPUT_EOF;
  (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
  // Not reached, because the error exit jumps away; the signature needs a value.
  return FALSE;
}

void SourceSkip(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* source = info->src;
  // A skip past the end just empties the buffer, and the next read then ends in SourceFill.
  const size_t n = std::min(static_cast<size_t>(count), source->bytes_in_buffer);
  source->next_input_byte += n;
  source->bytes_in_buffer -= n;
}

// Kept apart from C++ objects: the error exit jumps back into it.
int DecodeWithLibjpeg(const uint8_t* stream, int size, uint8_t* image, int width, int height,
                      char* message, size_t messageSize) {
  jpeg_decompress_struct info;
  ErrorManager errors;
  jpeg_source_mgr source;
  // Volatile because it changes between setjmp and longjmp; an ordinary local would have an
  // indeterminate value after the jump.
  volatile int rows = 0;
  errors.message[0] = 0;
  errors.warnings = 0;
  errors.rowsAtWarning = 0;
  // The handlers go in before the decompressor is created, as creation can itself report an error.
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = ErrorExit;
  errors.base.emit_message = EmitMessage;
  // Zero on the direct call; ErrorExit comes back here with 1, and the rows finished until then
  // still count.
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    std::snprintf(message, messageSize, "%s", errors.message);
    return rows;
  }
  jpeg_create_decompress(&info);
  source.next_input_byte = stream;
  source.bytes_in_buffer = static_cast<size_t>(size);
  source.init_source = SourceNothing;
  source.fill_input_buffer = SourceFill;
  source.skip_input_data = SourceSkip;
  source.resync_to_restart = jpeg_resync_to_restart;
  source.term_source = SourceNothing;
  info.src = &source;
  // TRUE makes a stream that holds only tables an error.
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  const char* refusal = nullptr;
  // Passing this test is not yet acceptance: a three-component image of the expected size needs
  // three times the buffer and is refused below.
  if (info.out_color_space == JCS_GRAYSCALE) {
    if (info.output_components != 1) refusal = "Grayscale JPEG at other than 8bps";
  } else if (info.out_color_space == JCS_RGB) {
    if (info.output_components != 3) refusal = "Color JPG at other than 24bps";
  } else {
    refusal = "Unsupported JPG colorspace";
  }
  const int64_t decoded = static_cast<int64_t>(info.output_width) * info.output_height * info.output_components;
  // Checked before any row is written, as image holds only width x height bytes.
  if (!refusal && decoded > static_cast<int64_t>(width) * height) refusal = "out of memory";
  if (!refusal && (static_cast<int>(info.output_width) != width || static_cast<int>(info.output_height) != height)) {
    refusal = "JPEG size differs from the image";
  }
  if (refusal) {
    std::snprintf(message, messageSize, "%s", refusal);
    jpeg_destroy_decompress(&info);
    return 0;
  }
  const size_t stride = static_cast<size_t>(info.output_width) * static_cast<size_t>(info.output_components);
  // One row per call, so that a warning can be tied to the row it arose in.
  while (info.output_scanline < info.output_height && errors.warnings == 0) {
    JSAMPROW row = image + static_cast<size_t>(info.output_scanline) * stride;
    jpeg_read_scanlines(&info, &row, 1);
    rows = static_cast<int>(info.output_scanline);
  }
  if (errors.warnings > 0) {
    // The loop has already counted the row that raised the warning, so the count saved by
    // EmitMessage replaces it.
    rows = static_cast<int>(errors.rowsAtWarning);
    std::snprintf(message, messageSize, "%s", errors.message);
    jpeg_destroy_decompress(&info);
    return rows;
  }
  // An error while reading up to the end marker jumps back with rows already at full height, so
  // the image still counts as whole.
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return rows;
}

}  // namespace

// Sets the message only for missing rows, because ProcessPacket treats any message as a failure.
int cModuleIJGDecompressor::Decode(const uint8_t* stream, int size, uint8_t* image, int width, int height,
                                   std::string& message) {
  char text[JMSG_LENGTH_MAX + 64] = {};
  const int rows = DecodeWithLibjpeg(stream, size, image, width, height, text, sizeof(text));
  if (rows < height) message = text[0] ? text : "Decode Failed";
  return rows;
}

// --- TurboJPEG ---

cModuleIPPDecompressor::cModuleIPPDecompressor() : mHandle(tjInitDecompress()) {}

// Creating the handle can fail and leave null; Decode then reports it for each frame.
cModuleIPPDecompressor::~cModuleIPPDecompressor() {
  if (mHandle) tjDestroy(static_cast<tjhandle>(mHandle));
}

// All or nothing: returns height or 0, as no count of good rows is taken from the library.
int cModuleIPPDecompressor::Decode(const uint8_t* stream, int size, uint8_t* image, int width, int height,
                                   std::string& message) {
  auto handle = static_cast<tjhandle>(mHandle);
  if (!handle) {
    message = "Decoder Unavailable";
    return 0;
  }
  int decodedWidth = 0, decodedHeight = 0, subsampling = 0, colorspace = 0;
  auto* input = const_cast<unsigned char*>(stream);
  // The size is compared before decoding because tjDecompress2 would scale a larger image down to
  // fit instead of refusing it.
  if (tjDecompressHeader3(handle, input, static_cast<unsigned long>(size), &decodedWidth, &decodedHeight,
                          &subsampling, &colorspace) != 0) {
    message = tjGetErrorStr2(handle);
    return 0;
  }
  if (decodedWidth != width || decodedHeight != height) {
    message = "JPEG size differs from the image";
    return 0;
  }
  // The second width is the row pitch: one byte per pixel with no gap between rows.
  if (tjDecompress2(handle, input, static_cast<unsigned long>(size), image, width, width, height, TJPF_GRAY, 0) != 0) {
    // Bytes after the last block (the padding among them) only warn; any other
    // warning means damaged data decoded as zeros.
    const std::string text = tjGetErrorStr2(handle);
    // The warning code alone does not tell harmless trailing bytes from damaged data, so the text
    // decides.
    if (tjGetErrorCode(handle) == TJERR_WARNING && text.find("extraneous bytes before marker") != std::string::npos) {
      return height;
    }
    message = text;
    return 0;
  }
  return height;
}

}  // namespace Visorium
