// Device storage read and written through camera commands.
#include "camera/storage/device_data_storage.h"

#include "camera/core/camera.h"
#include "camera/core/camera_command.h"
#include "camera/util/serializer.h"
#include "platform/native_thread.h"

#include <algorithm>
#include <vector>

namespace Visorium {

// Returns the size the serializer already had, so an empty storage is not reported as a failure.
int cDeviceDataStorageBase::Read(Core::cSerializer& out) { return out.Size(); }

int cDeviceDataStorageUSB::Capacity() { return mCamera ? mCamera->StoredDataSize() : 0; }

int cDeviceDataStorageUSB::Read(Core::cSerializer& out) {
  const int capacity = Capacity();
  // The stored length is unknown until the first chunk arrives, so the capacity stands in for it.
  // A capacity of 0 skips the loop, and with it every use of mCamera.
  int wanted = capacity;
  std::vector<uint8_t> data;
  for (int chunk = 0; static_cast<int>(data.size()) < wanted; ++chunk) {
    auto* command = new cCommand_StorageReadChunk(kReadChunk * chunk, kReadChunk);
    command->AddRef();  // ours, held while we wait and read
    mCamera->QueueCommand(command);
    int waited = 0;
    for (;;) {
      if (command->IsComplete() || mCamera->IsDisconnected()) break;
      cInputBase* input = mCamera->Input();
      // The limit applies to each chunk separately and counts one-millisecond sleeps, so a read of
      // several chunks may take longer in total.
      if (!input || input->NoReplies() || waited >= mWaitLimit.load()) break;
      Platform::SleepMilliseconds(1);
      ++waited;
    }
    // A chunk without its reply is a failure, never zeros or an earlier chunk's bytes.
    const bool received = command->IsComplete() && command->Received() &&
                          command->Length() >= kReadChunk;
    if (!received) {
      command->Release();
      mCamera->PostStatus(kStatusStorageFailed, 5.0, "Stored Data Read Failed");
      return -1;
    }
    const uint8_t* bytes = command->Data();
    int offset = 0;
    if (chunk == 0) {
      const uint32_t length = static_cast<uint32_t>(bytes[4]) | (static_cast<uint32_t>(bytes[5]) << 8) |
                              (static_cast<uint32_t>(bytes[6]) << 16) | (static_cast<uint32_t>(bytes[7]) << 24);
      // Clamped while still unsigned, so a huge stored length becomes the capacity instead of a
      // negative int.
      wanted = static_cast<int>(std::min<uint32_t>(length, static_cast<uint32_t>(std::max(capacity, 0))));
      offset = kHeaderBytes;
    }
    // With a stored length of 300 and enough capacity, the chunks give 120, 128 and 52 bytes: the
    // first loses 8 to the header and the last stops at the length.
    const int take = std::min(kReadChunk - offset, wanted - static_cast<int>(data.size()));
    if (take > 0) data.insert(data.end(), bytes + offset, bytes + offset + take);
    command->Release();
  }
  // Appends only after all chunks have arrived, so a failed read leaves the serializer as it was.
  if (!data.empty()) out.WriteData(data.data(), static_cast<int>(data.size()));
  return out.Size();
}

bool cDeviceDataStorageUSB::Write(Core::cSerializer& in) {
  const int size = in.Remaining();
  if (size > Capacity()) {
    mCamera->PostStatus(kStatusStorageFailed, 5.0, "Stored Data Too Large");
    return false;
  }
  std::vector<uint8_t> image(static_cast<size_t>(kHeaderBytes + size), 0);
  const int length = in.ReadData(image.data() + kHeaderBytes, size);
  // Cut to the bytes really read, so that the header's length matches the data behind it.
  image.resize(static_cast<size_t>(kHeaderBytes + length));
  const uint32_t header[2] = {1u, static_cast<uint32_t>(length)};
  for (int word = 0; word < 2; ++word) {
    for (int b = 0; b < 4; ++b) image[static_cast<size_t>(4 * word + b)] = static_cast<uint8_t>(header[word] >> (8 * b));
  }
  // The last chunk is filled up with zeros; the filler is never read back.
  image.resize((image.size() + kWriteChunk - 1) / kWriteChunk * kWriteChunk, 0);
  // 30 data bytes make 38 with the header, are padded to 64 and go out as two chunks, at addresses
  // 0 and 32.
  for (size_t k = 0; k * kWriteChunk < image.size(); ++k) {
    mCamera->QueueCommand(CreateStorageWriteChunk(static_cast<int>(k) * kWriteChunk,
                                                  image.data() + k * kWriteChunk, kWriteChunk));
  }
  // True means that the writes are queued, not that the device has stored them.
  return true;
}

}  // namespace Visorium
