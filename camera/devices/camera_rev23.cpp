// Ethernet synchronisation device: synchronisation settings (command 51), recording
// state (command 52) and its 64-byte frames (kind 0x3000). Little-endian throughout.
#include "camera/devices/camera_rev23.h"

#include "camera/core/camera_command.h"
#include "camera/frames/compressed_frame.h"
#include "camera/manager/camera_manager.h"
#include "camera/manager/sync_settings.h"
#include "camera/util/little_endian.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace Visorium {

namespace {

// Truncation toward zero that stays defined for values outside 32 bits.
int32_t Truncate(double value) {
  // NaN and both infinities give 0; finite values beyond the range stop at its ends, so 3e9
  // becomes INT32_MAX. Without these tests the cast would be undefined for them.
  if (!std::isfinite(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

CameraRev23::~CameraRev23() { StopCommandThread(); }

void CameraRev23::SetFrameRate(int rate) {
  // Set before the early return, so asking for the rate already in use still counts as giving one.
  mRateGiven = true;
  if (rate == mFrameRate) return;
  mFrameRate = rate;
  QueueCommand(new cCommand_SetFrameRate(rate));
}

void CameraRev23::GetSyncCapabilities(SyncCapabilities& capabilities) {
  capabilities = SyncCapabilities();
  capabilities.mSyncControl = 1;
  capabilities.mStereoGlasses = 0;
  capabilities.mStereoInput = 1;
  capabilities.mStereoFrameRate = 0;
  capabilities.mOutputs = 2;
  capabilities.mRate = 120.0f;
  capabilities.mGlobalOffset = 0;
  capabilities.mWiredSync = 0;
  capabilities.mInternalFrequency = 0;
  capabilities.mRecordTriggering = 1;
  capabilities.mInputMonitor = 1;
  capabilities.mWideDivider = 1;
  capabilities.mInputMultiplier = 1;
  // These lists must stay in step with the packet code: BuildSyncSettingsPacket translates the
  // sources and triggers, and OutputCode has a case for each pulse type from 2 to 12.
  for (int source : {0, 1, 8, 9, 10, 11, 12}) capabilities.mInputSources[source] = 1;
  for (int trigger : {2, 3, 4}) capabilities.mInputTriggers[trigger] = 1;
  for (int type = 2; type <= 12; ++type) capabilities.mOutputPulseTypes[type] = 1;
  capabilities.mOutputPolarity = 1;
}

int CameraRev23::OutputCode(int pulseType) {
  switch (pulseType) {
    case 2: return 10;
    case 3: return 9;
    case 4: return 8;
    case 5: return 6;
    case 6: return 7;
    case 7: return 0;
    case 8: return 1;
    case 9: return 2;
    case 10: return 3;
    case 11: return 4;
    case 12: return 5;
    // An unlisted pulse type is sent with the same code as type 4.
    default: return 8;
  }
}

void CameraRev23::BuildSyncSettingsPacket(const SyncSettings& s, uint8_t* packet) {
  // Clearing everything first means a mode other than 1 or 2 sends the command byte followed by
  // zeros. The last field ends at byte 60, so the buffer must be at least that long.
  std::memset(packet, 0, kSyncSettingsLength);
  packet[0] = 51;
  if (s.mMode == 1) {
    const int source = s.mInputSource;
    // Source 9 has no branch of its own and keeps this default, as does any unlisted source.
    int input = 2;
    if (source == 0 || source == 1) input = 0;
    else if (source == 8) input = 1;
    else if (source == 10) input = 3;
    else if (source == 11) input = 4;
    else if (source == 12) input = 5;
    // Trigger 3 and any unlisted trigger become 0. With source 10 and trigger 4, the words at
    // offsets 4, 8 and 12 are 1, 3 and 1.
    const int trigger = s.mInputTrigger == 2 ? 2 : s.mInputTrigger == 4 ? 1 : 0;
    int record = 0;
    if (s.mRecordTriggerSource == 9) record = 2;
    else if (s.mRecordTriggerSource == 10) record = 3;
    else if (s.mRecordTriggerSource == 11) record = 4;
    int edge = 0;
    if (s.mRecordTriggerEdge == 4) edge = 1;
    else if (s.mRecordTriggerEdge == 5) edge = 2;
    else if (s.mRecordTriggerEdge == 6) edge = 3;
    PutU32(packet + 4, source == 0 ? 0 : 1);
    PutU32(packet + 8, static_cast<uint32_t>(input));
    PutU32(packet + 12, static_cast<uint32_t>(trigger));
    PutU32(packet + 16, static_cast<uint32_t>(s.mInputDivider));
    // A negative offset travels as two's complement: -250 is sent as 0xFFFFFF06.
    PutU32(packet + 20, static_cast<uint32_t>(Truncate(s.mSyncOffset)));
    PutU32(packet + 24, 1);
    PutU32(packet + 28, static_cast<uint32_t>(OutputCode(s.mOutput1PulseType)));
    PutU32(packet + 32, s.mOutput1Polarity != 0 ? 1 : 0);
    PutU32(packet + 36, 1);
    PutU32(packet + 40, static_cast<uint32_t>(OutputCode(s.mOutput2PulseType)));
    PutU32(packet + 44, s.mOutput2Polarity != 0 ? 1 : 0);
    PutU32(packet + 48, static_cast<uint32_t>(record));
    PutU32(packet + 52, static_cast<uint32_t>(edge));
    PutU32(packet + 56, static_cast<uint32_t>(s.mInputMultiplier));
  } else if (s.mMode == 2) {
    const int source = s.mInputSource;
    // Mode 2 takes only the source and the fine tuning from the settings. The rest is fixed, with
    // both outputs at code 6, which is what OutputCode gives for pulse type 5.
    PutU32(packet + 4, 2);
    PutU32(packet + 8, source == 10 ? 3 : source == 11 ? 4 : 2);
    PutU32(packet + 12, 2);
    PutU32(packet + 16, 1);
    PutU32(packet + 20, static_cast<uint32_t>(Truncate(s.mFineTune)));
    PutU32(packet + 24, 1);
    PutU32(packet + 28, 6);
    PutU32(packet + 32, 0);
    PutU32(packet + 36, 1);
    PutU32(packet + 40, 6);
    PutU32(packet + 44, 0);
    PutU32(packet + 48, 0);
    PutU32(packet + 52, 0);
    PutU32(packet + 56, 1);
  }
}

void CameraRev23::ApplySyncSettings(const SyncSettings& next, const SyncSettings& previous) {
  (void)previous;
  uint8_t packet[kSyncSettingsLength];
  BuildSyncSettingsPacket(next, packet);
  SendRaw(packet, sizeof(packet));
  // Inactive synchronisation settings are followed by the device's own camera settings, sent after
  // the packet above.
  if (!next.IsActive()) SendCameraSettings();
}

void CameraRev23::SetSyncOption(bool recording) {
  SendCommand(52, {recording ? 1 : 0});
}

void CameraRev23::SendCameraSettings() {
  const auto [r, e, s] = ClampedSettings();
  // Command 10 carries the bit pattern of the float, while command 11 carries a number cut to an
  // integer. A zero in either is not sent; command 12 is always sent.
  if (r != 0.0f) SendCommand(10, {static_cast<int32_t>(FloatBits(r))});
  if (e != 0.0f) SendCommand(11, {static_cast<int32_t>(e)});
  SendCommand(12, {s});
}

void CameraRev23::SetStateInitializingSettings() {
  CameraRev11::SetStateInitializingSettings();
  cInputBase* input = Input();
  const std::string id = input ? input->DeviceID() : std::string();
  char name[kMaxNameLength + 1];
  std::snprintf(name, sizeof(name), "Ludrin %s", id.c_str());
  SetName(name);
  // Setting the flags with OR leaves them unchanged if this state is entered again.
  mSerial = static_cast<int32_t>(static_cast<uint32_t>(mSerial.load()) | kSerialFlags);

  SyncSettings current;
  CameraManager* manager = CameraManager::Existing();
  if (manager) manager->GetSyncSettings(current);
  // Without a manager, current still holds its defaults, so the device gets a packet either way.
  ApplySyncSettings(current, SyncSettings());
  if (manager) {
    // Adopts the manager's most common values so that the device starts in line with them.
    // Assigning the fields directly, instead of calling SetFrameRate, leaves mRateGiven untouched.
    mExposure = manager->MostCommonExposure();
    mFrameRate = manager->MostCommonFrameRate();
  }
  ApplyExposure(mExposure);
  ApplyFrameRate(mFrameRate);
}

void CameraRev23::DecodeSyncPacket(Frame* frame, const uint8_t* data, int length) {
  // Frames are reused from a pool, so leftovers are cleared before the checks; an invalid frame
  // then carries no old data. The test for 4 bytes must precede the read of the stated length.
  frame->Reset();
  // The device states its length; a datagram that disagrees (or is too short for its
  // fields) is an invalid frame.
  if (length < 4 || U16(data + 2) != length || length < kSyncDatagramLength) {
    frame->SetInvalid(true);
    return;
  }
  frame->SetFrameID(static_cast<int>(U32(data + 4)));
  // Bit 0 is set for every valid packet, and the others only when their word is exactly 1. Words
  // of 1 at offsets 12 and 8 alone give 1 + 2 + 8 = 11.
  uint8_t flags = 1;
  if (U32(data + 12) == 1) flags |= 2;
  if (U32(data + 48) == 1) flags |= 4;
  if (U32(data + 8) == 1) flags |= 8;
  frame->SetSyncFlags(flags);
  frame->SetTimecode(U32(data + 16), U32(data + 20));
  uint32_t values[Frame::kSyncValueCount];
  for (int i = 0; i < Frame::kSyncValueCount; ++i) values[i] = U32(data + 24 + 4 * i);
  frame->SetSyncValues(Frame::kSyncValueCount, values);
  frame->SetSyncRate(U32(data + 52), U32(data + 56), U32(data + 60) != 0 ? 1 : 0);
}

bool CameraRev23::AcceptFrame(Frame* frame) { return !frame->IsInvalid() || mSendInvalidFrames; }

void CameraRev23::HandleFrameData(const uint8_t* data, int length) {
  PostStatus(kStatusReceivingFrameData, 0.5, "Receiving Frame Data");
  AddDataRate(length);
  if (!data || length < 2 || U16(data) != kKindSync) return;
  int32_t index;
  if (!mFrameIndexQueue.AcquireFree(index)) {
    PostStatus(kStatusFrameQueueOverflow, 1.0, "Frame Queue Overflow");
    NotifyFrameQueueOverflow();
    // Frames nobody fetched make room for the new one.
    while (Frame* waiting = GetFrame()) waiting->Release();
    // If draining the waiting frames freed no index, the packet is dropped.
    if (!mFrameIndexQueue.AcquireFree(index)) return;
  }
  Frame* frame = PoolFrame(index);
  DecodeSyncPacket(frame, data, length);
  FinishFrame(frame);
  ModulesProcessFrame(frame);
  if (!AcceptFrame(frame)) {
    // A rejected frame is never delivered, so its index has to be returned here or the pool would
    // shrink by one each time. The modules have already seen the frame by then.
    ReleaseFreeIndex(index);
    return;
  }
  SetLastFrameID(frame->FrameID());
  // The raw bytes are attached before delivery, because a consumer may take the frame as soon as
  // it is queued.
  if (mRecording) frame->SetCompressedData(data, length);
  DeliverFrame(frame, index);
}

// An unpooled frame is returned to the caller, while a pooled one is delivered to the queue and
// null is returned. Null therefore does not by itself mean failure.
Frame* CameraRev23::ParsePacket(const CompressedFrame& record, bool pooled) {
  AddDataRate(record.DataSize());
  PostStatus(kStatusReceivingFrameData, 0.5, "Receiving Frame Data");
  const uint8_t* data = record.Data();
  const int length = record.DataSize();
  if (!data || length < 2 || U16(data) != kKindSync) return nullptr;
  int32_t index = -1;
  Frame* frame = FrameForParse(pooled, index);
  if (!frame) return nullptr;
  const int kind = record.ContentKind();
  if (kind != 0 && kind != 2) {
    DecodePreparsedFrame(frame, record);
  } else {
    DecodeSyncPacket(frame, data, length);
  }
  // Set after decoding, since DecodeSyncPacket begins by resetting the frame.
  frame->SetTimeStamp(record.TimeStamp());
  if (!FinishParsedFrame(frame, pooled, index)) return nullptr;
  if (mRecording) {
    frame->SetCompressedData(data, length);
  } else {
    // Clears the bytes a reused frame may still hold from an earlier packet.
    frame->SetCompressedData(nullptr, 0);
  }
  if (!pooled) return frame;
  SetLastFrameID(frame->FrameID());
  DeliverFrame(frame, index);
  return nullptr;
}

}  // namespace Visorium
