/*
 * Turns the engine's frame and description records into packet payloads laid out for a client's
 * version, and converts packets to and from datagram bytes. A writer appends little-endian values,
 * while a section helper measures each item, writes it only if it fits whole and then fills in the
 * count. Measuring and writing are separate functions that must agree byte for byte, so a layout
 * change has to be made in both. The client version is kept in one atomic word, which lets one
 * thread store it while another loads it.
 */
#include "streaming/packets.h"

#include <algorithm>
#include <cstring>

namespace {

// Payload writer that never passes its capacity; callers ask Fits before an item.
class PayloadWriter {
 public:
  explicit PayloadWriter(sPacket& packet) : mPacket(packet) {}

  int Size() const { return mSize; }
  // The reserve keeps room for fields that must still follow the item. The sum cannot overflow,
  // because item sizes are cut to at most 20001 before they get here.
  bool Fits(int bytes, int reserve) const { return bytes >= 0 && mSize + bytes + reserve <= kMaxPacketPayload; }

  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void U32(uint32_t v) {
    // Shifting gives the low byte first on any host: 264 is written as 08 01 00 00.
    for (int i = 0; i < 4; ++i) Byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  void F32(float v) {
    uint32_t bits;
    // Copies the bit pattern instead of converting the number, so 1.0f becomes 0x3F800000 and goes
    // out as 00 00 80 3F.
    std::memcpy(&bits, &v, 4);
    U32(bits);
  }
  void Text(const char* text, int length) {
    for (int i = 0; i < length; ++i) Byte(static_cast<uint8_t>(text[i]));
    Byte(0);
  }
  int Mark() const { return mSize; }
  // Overwrites four bytes already written and leaves the size alone, so the position must come
  // from a Mark taken just before a 32-bit value.
  void Patch(int at, int32_t v) {
    for (int i = 0; i < 4; ++i) mPacket.payload[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  }
  void Finish(uint16_t id) {
    mPacket.messageId = id;
    mPacket.byteCount = static_cast<uint16_t>(mSize);
  }

 private:
  void Byte(uint8_t b) {
    // A byte past the end is dropped without notice. This protects the buffer but would leave a
    // truncated item, which is why sizes are checked before writing.
    if (mSize < kMaxPacketPayload) mPacket.payload[mSize++] = b;
  }

  sPacket& mPacket;
  int mSize = 0;
};

// Length of a name without its terminator: a name field holds at most 255 characters.
int NameLength(const char* name) {
  // Reading stops after 255 characters, so a name field with no terminator is not overrun. Text
  // then adds the zero byte, for at most 256 bytes.
  return name ? static_cast<int>(strnlen(name, kMaxNameLength - 1)) : 0;
}

// For arrays of fixed size inside the records: with a capacity of 200, a count of 250 gives 200
// and -3 gives 0.
int Count(int32_t count, int capacity) { return std::clamp(count, 0, capacity); }

template <class T>
int CountOf(int32_t count, const T* items) { return items ? std::max(count, 0) : 0; }

// A section: its count word, then items written while they fit; once one does not,
// the packet is full and every later item is left out.
class Sections {
 public:
  explicit Sections(PayloadWriter& out) : mOut(out) {}

  // reserve: bytes that must stay free for what follows the section.
  template <class Size, class Write>
  void Section(int count, int reserve, Size size, Write write) {
    // The number of items that fit is not known yet, so a zero holds the place of the count until
    // Patch replaces it.
    const int at = mOut.Mark();
    mOut.I32(0);
    int written = 0;
    for (int i = 0; i < count; ++i) {
      // Once full, the flag holds for later sections too. They write a count of 0 and add all
      // their items to the left-out total, even if a smaller item would still fit.
      if (mFull || !mOut.Fits(size(i), reserve)) {
        mFull = true;
        mLeftOut += count - i;
        break;
      }
      write(i);
      ++written;
    }
    mOut.Patch(at, written);
  }
  int LeftOut() const { return mLeftOut; }

 private:
  PayloadWriter& mOut;
  bool mFull = false;
  int mLeftOut = 0;
};

int RigidBodyBytes(const sRigidBodyFrame& rb, bool extras) {
  const int n = CountOf(rb.markerCount, rb.markers);
  // The fixed part is id, seven floats and marker count, 36 bytes, plus 4 for the mean error with
  // extras. A marker takes 12 bytes, or 20 with its id and size, so three markers give 72 or 100.
  // The 64-bit sum keeps a huge count from overflowing, and the cut to 20001 still marks the item
  // as too big.
  const int64_t bytes = extras ? 40 + int64_t{20} * n : 36 + int64_t{12} * n;
  return static_cast<int>(std::min<int64_t>(bytes, kMaxPacketPayload + 1));
}

void WriteRigidBody(PayloadWriter& out, const sRigidBodyFrame& rb, bool extras) {
  const int n = CountOf(rb.markerCount, rb.markers);
  out.I32(rb.id);
  out.F32(rb.x);
  out.F32(rb.y);
  out.F32(rb.z);
  out.F32(rb.qx);
  out.F32(rb.qy);
  out.F32(rb.qz);
  out.F32(rb.qw);
  out.I32(n);
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) out.F32(rb.markers[i][k]);
  }
  if (!extras) return;
  // Ids and sizes follow as whole columns after all positions, not interleaved per marker. A null
  // array is written as zeros, since the size already counted 8 bytes per marker for them.
  for (int i = 0; i < n; ++i) out.I32(rb.markerIds ? rb.markerIds[i] : 0);
  for (int i = 0; i < n; ++i) out.F32(rb.markerSizes ? rb.markerSizes[i] : 0.0f);
  out.F32(rb.meanError);
}

int SkeletonBytes(const sSkeletonFrame& s, bool extras) {
  int64_t bytes = 8;
  const int n = CountOf(s.rigidBodyCount, s.rigidBodies);
  // Starts from 8 bytes for id and body count, and stops adding once the payload is exceeded, so a
  // huge body count ends the loop early.
  for (int i = 0; i < n && bytes <= kMaxPacketPayload; ++i) bytes += RigidBodyBytes(s.rigidBodies[i], extras);
  return static_cast<int>(std::min<int64_t>(bytes, kMaxPacketPayload + 1));
}

void WriteRigidBodyDef(PayloadWriter& out, const sRigidBodyDef& rb, bool names) {
  if (names) out.Text(rb.name, NameLength(rb.name));
  out.I32(rb.id);
  out.I32(rb.parentId);
  out.F32(rb.offsetX);
  out.F32(rb.offsetY);
  out.F32(rb.offsetZ);
}

// The 20 bytes are id, parent id and three offsets. With names, "Hip" adds 3 characters and a
// terminator, giving 24.
int RigidBodyDefBytes(const sRigidBodyDef& rb, bool names) { return (names ? NameLength(rb.name) + 1 : 0) + 20; }

int DescriptionBytes(const sDescriptionEntry& entry, bool names) {
  // Starts with the type word. The names flag affects rigid body definitions only; marker set and
  // skeleton names are counted for every client version.
  int64_t bytes = 4;
  switch (entry.type) {
    case kDescriptionMarkerSet:
      if (const sMarkerSetDef* m = entry.markerSet) {
        bytes += NameLength(m->name) + 1 + 4;
        const int n = CountOf(m->markerCount, m->markerNames);
        for (int i = 0; i < n && bytes <= kMaxPacketPayload; ++i) bytes += NameLength(m->markerNames[i]) + 1;
      }
      break;
    case kDescriptionRigidBody:
      if (entry.rigidBody) bytes += RigidBodyDefBytes(*entry.rigidBody, names);
      break;
    case kDescriptionSkeleton:
      if (const sSkeletonDef* s = entry.skeleton) {
        bytes += NameLength(s->name) + 1 + 8;
        // Needs no early stop: at most 200 bodies of 276 bytes make 55200, far from overflowing.
        for (int i = 0; i < Count(s->rigidBodyCount, kMaxSkeletonRigidBodies); ++i) {
          bytes += RigidBodyDefBytes(s->rigidBodies[i], names);
        }
      }
      break;
    default:
      break;
  }
  return static_cast<int>(std::min<int64_t>(bytes, kMaxPacketPayload + 1));
}

// An entry whose definition pointer is null is written as its type word alone: what a
// client skips for an unknown type.
void WriteDescription(PayloadWriter& out, const sDescriptionEntry& entry, bool names) {
  out.I32(entry.type);
  switch (entry.type) {
    case kDescriptionMarkerSet:
      if (const sMarkerSetDef* m = entry.markerSet) {
        out.Text(m->name, NameLength(m->name));
        const int n = CountOf(m->markerCount, m->markerNames);
        out.I32(n);
        for (int i = 0; i < n; ++i) {
          // A null marker name becomes an empty text, one zero byte, matching the length of 0 plus
          // terminator that was measured for it.
          const char* name = m->markerNames[i] ? m->markerNames[i] : "";
          out.Text(name, NameLength(name));
        }
      }
      break;
    case kDescriptionRigidBody:
      if (entry.rigidBody) WriteRigidBodyDef(out, *entry.rigidBody, names);
      break;
    case kDescriptionSkeleton:
      if (const sSkeletonDef* s = entry.skeleton) {
        out.Text(s->name, NameLength(s->name));
        out.I32(s->id);
        const int n = Count(s->rigidBodyCount, kMaxSkeletonRigidBodies);
        out.I32(n);
        for (int i = 0; i < n; ++i) WriteRigidBodyDef(out, s->rigidBodies[i], names);
      }
      break;
    default:
      break;
  }
}

}  // namespace

ClientVersion cClientVersionStore::Load() const {
  // Unpacks major from the top byte down to revision in the lowest. The initial word 0 reads as
  // major 0, so the newest layout is used until a version is stored.
  const uint32_t packed = mPacked.load(std::memory_order_acquire);
  return {static_cast<int>(packed >> 24), static_cast<int>((packed >> 16) & 0xFF),
          static_cast<int>((packed >> 8) & 0xFF), static_cast<int>(packed & 0xFF)};
}

void cClientVersionStore::Store(const ClientVersion& v) {
  mPacked.store((static_cast<uint32_t>(v.major & 0xFF) << 24) | (static_cast<uint32_t>(v.minor & 0xFF) << 16) |
                    (static_cast<uint32_t>(v.build & 0xFF) << 8) | static_cast<uint32_t>(v.revision & 0xFF),
                std::memory_order_release);
}

int PacketizeFrame(const sFrameOfMocapData& frame, sPacket& packet, const ClientVersion& version) {
  const bool extras = version.RigidBodyExtras();
  const bool skeletons = version.Skeletons();
  const bool labeled = version.LabeledMarkers();
  PayloadWriter out(packet);
  Sections sections(out);
  // What follows each section: the later count words and the closing 16 bytes.
  const int tail = 16;
  // With skeletons and labelled markers this is 16 + 4 + 4 = 24 bytes; for a client with neither
  // it is 16. Without this reserve, a full packet would have no room for the later counts and
  // closing fields.
  const int afterRigidBodies = tail + (skeletons ? 4 : 0) + (labeled ? 4 : 0);
  const int afterSkeletons = tail + (labeled ? 4 : 0);

  out.I32(frame.frameNumber);
  // The extra 8 bytes are the count words of the other markers and the rigid bodies, which are
  // written for every version. The next section reserves only 4, as its own count is already out.
  sections.Section(
      Count(frame.markerSetCount, kMaxMarkerSets), afterRigidBodies + 8,
      [&](int i) {
        const sMarkerSetFrame& m = frame.markerSets[i];
        const int64_t bytes = NameLength(m.name) + 1 + 4 + int64_t{12} * CountOf(m.markerCount, m.markers);
        return static_cast<int>(std::min<int64_t>(bytes, kMaxPacketPayload + 1));
      },
      [&](int i) {
        const sMarkerSetFrame& m = frame.markerSets[i];
        const int n = CountOf(m.markerCount, m.markers);
        out.Text(m.name, NameLength(m.name));
        out.I32(n);
        for (int k = 0; k < n; ++k) {
          for (int c = 0; c < 3; ++c) out.F32(m.markers[k][c]);
        }
      });
  sections.Section(
      CountOf(frame.otherMarkerCount, frame.otherMarkers), afterRigidBodies + 4, [](int) { return 12; },
      [&](int i) {
        for (int c = 0; c < 3; ++c) out.F32(frame.otherMarkers[i][c]);
      });
  sections.Section(
      Count(frame.rigidBodyCount, kMaxRigidBodies), afterRigidBodies,
      [&](int i) { return RigidBodyBytes(frame.rigidBodies[i], extras); },
      [&](int i) { WriteRigidBody(out, frame.rigidBodies[i], extras); });
  // For an older client the section is missing altogether, count word included, and its items are
  // not added to the left-out total.
  if (skeletons) {
    sections.Section(
        Count(frame.skeletonCount, kMaxSkeletons), afterSkeletons,
        [&](int i) { return SkeletonBytes(frame.skeletons[i], extras); },
        [&](int i) {
          const sSkeletonFrame& s = frame.skeletons[i];
          const int n = CountOf(s.rigidBodyCount, s.rigidBodies);
          out.I32(s.id);
          out.I32(n);
          for (int k = 0; k < n; ++k) WriteRigidBody(out, s.rigidBodies[k], extras);
        });
  }
  if (labeled) {
    // Even in an otherwise empty frame, 1000 markers do not fit: 24 bytes come before them and 16
    // after, leaving room for 998 of 20 bytes, so 2 are left out.
    sections.Section(
        Count(frame.labeledMarkerCount, kMaxLabeledMarkers), tail, [](int) { return 20; },
        [&](int i) {
          const sLabeledMarker& m = frame.labeledMarkers[i];
          out.I32(m.id);
          out.F32(m.x);
          out.F32(m.y);
          out.F32(m.z);
          out.F32(m.size);
        });
  }
  // These four words are the 16 bytes held back as the tail; adding a field here means raising
  // that constant.
  out.F32(frame.latency);
  out.U32(frame.timecode);
  out.U32(frame.timecodeSubframe);
  out.I32(0);
  out.Finish(kMessageFrameOfMocapData);
  return sections.LeftOut();
}

int PacketizeDescriptions(const sDataDescriptions& descriptions, sPacket& packet, const ClientVersion& version) {
  const bool names = version.RigidBodyNames();
  PayloadWriter out(packet);
  Sections sections(out);
  // Nothing follows the entries, so no bytes are reserved.
  sections.Section(
      Count(descriptions.descriptionCount, kMaxDescriptions), 0,
      [&](int i) { return DescriptionBytes(descriptions.descriptions[i], names); },
      [&](int i) { WriteDescription(out, descriptions.descriptions[i], names); });
  out.Finish(kMessageDataDescriptions);
  return sections.LeftOut();
}

void MakeServerInfo(sPacket& packet) {
  // Clears the 264 bytes that are sent, so the name field holds no leftovers from an earlier use
  // of the packet. The name field is 256 bytes, and two 4-byte versions follow it.
  std::memset(packet.payload, 0, kServerInfoBytes);
  std::memcpy(packet.payload, kLibraryName, sizeof(kLibraryName));
  const uint8_t version[4] = {2, 3, 0, 0};
  std::memcpy(packet.payload + 256, version, 4);
  std::memcpy(packet.payload + 260, version, 4);
  packet.messageId = kMessageServerInfo;
  packet.byteCount = kServerInfoBytes;
}

bool ParseDatagram(const uint8_t* data, int length, sPacket& packet) {
  if (!data || length < kPacketHeaderBytes || length > kMaxDatagramBytes) return false;
  const uint16_t id = static_cast<uint16_t>(data[0] | (data[1] << 8));
  const uint16_t count = static_cast<uint16_t>(data[2] | (data[3] << 8));
  // Together with the length limit this keeps the count within 20000, so the copy fits the
  // payload. The packet is written only after all checks. For example, 01 00 08 01 is message 1
  // with 264 bytes.
  if (count > length - kPacketHeaderBytes) return false;
  packet.messageId = id;
  packet.byteCount = count;
  std::memcpy(packet.payload, data + kPacketHeaderBytes, count);
  return true;
}

bool ReadClientIdentification(const sPacket& packet, ClientVersion& version) {
  // 260 is the 256-byte name field plus four version bytes; a shorter packet could expose old
  // payload content. The comparison covers 12 bytes with the terminator, so a longer name starting
  // the same way does not match. The message id is left to the caller.
  if (packet.byteCount < 260 || std::memcmp(packet.payload, kLibraryName, sizeof(kLibraryName)) != 0) return false;
  version = {packet.payload[256], packet.payload[257], packet.payload[258], packet.payload[259]};
  return true;
}

int DatagramBytes(const sPacket& packet, uint8_t* out, int capacity) {
  const int length = kPacketHeaderBytes + packet.byteCount;
  // A buffer too small for header and payload also gives 0, and nothing is written to it in either
  // case.
  if (packet.byteCount > kMaxPacketPayload || capacity < length) return 0;
  out[0] = static_cast<uint8_t>(packet.messageId);
  out[1] = static_cast<uint8_t>(packet.messageId >> 8);
  out[2] = static_cast<uint8_t>(packet.byteCount);
  out[3] = static_cast<uint8_t>(packet.byteCount >> 8);
  std::memcpy(out + kPacketHeaderBytes, packet.payload, packet.byteCount);
  return length;
}
