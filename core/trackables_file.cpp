/*
 * Turns a trackable list into its binary stream and back, and moves that stream to and from disk.
 * Saving serializes the whole list in memory before the file is replaced. Loading tests the header
 * against the file size while bringing the file in, then parses the stream; Read repeats the tests
 * because it takes any stream. Loaded trackables belong to the returned vector until AddTo passes
 * them to a list.
 */
#include "core/trackables_file.h"

#include "camera/util/serializer.h"
#include "core/stream_file.h"
#include "tracking/trackables/trackable_list.h"

namespace TrackablesFile {

namespace {
constexpr int kBlockSize = 1048576;
}

void Write(const cTrackableList& list, Core::cSerializer& stream) {
  stream.WriteInt(kMarker1);
  stream.WriteInt(kMarker2);
  stream.WriteInt(list.Count());
  for (int i = 0; i < list.Count(); ++i) list.GetTrackable(i)->Serialize(stream);
}

std::vector<std::unique_ptr<cStreamableTrackable>> Read(Core::cSerializer& stream) {
  if (stream.Remaining() < 12) throw kNotTrackables;
  const int32_t marker1 = stream.ReadInt();
  const int32_t marker2 = stream.ReadInt();
  if (marker1 != kMarker1 || marker2 != kMarker2) throw kNotTrackables;
  const int32_t count = stream.ReadInt();
  // A short file would leave trackables half read: the images must all be there.
  if (count < 0 || static_cast<int64_t>(stream.Remaining()) !=
                       static_cast<int64_t>(count) * static_cast<int64_t>(cTrackable::kImageSize)) {
    throw kNotTrackables;
  }
  std::vector<std::unique_ptr<cStreamableTrackable>> trackables;
  // The size test above ties count to the bytes really present, so a corrupt count cannot ask for
  // a huge allocation here.
  trackables.reserve(static_cast<size_t>(count));
  try {
    for (int i = 0; i < count; ++i) trackables.push_back(std::make_unique<cStreamableTrackable>(stream));
  } catch (const char*) {
    throw kNotTrackables;   // an image that cannot be a trackable
  }
  return trackables;
}

int AddTo(cTrackableList& list, std::vector<std::unique_ptr<cStreamableTrackable>> trackables) {
  int added = 0;
  for (auto& trackable : trackables) {
    // Ownership is released only after the list accepts the pointer; a refused trackable stays in
    // the vector and dies with it on return.
    if (!list.AddTrackable(trackable.get())) continue;
    trackable.release();
    ++added;
  }
  return added;
}

void Save(const cTrackableList& list, const std::string& path) {
  Core::cSerializer stream(kBlockSize);
  Write(list, stream);
  ReplaceFileWithStream(path, stream);
}

void ReadFile(const std::string& path, Core::cSerializer& stream) {
  constexpr size_t kHeadBytes = 12;   // the markers and the count
  AppendFileToStream(path, stream, kHeadBytes, [](const uint8_t* start, size_t length, int64_t size) {
    // The length test comes first, so the three header words are read only when all 12 bytes are
    // there. With a count of 3 the file must measure exactly 12 + 3 * kImageSize bytes.
    if (length < kHeadBytes || StartWord(start, 0) != kMarker1 || StartWord(start, 1) != kMarker2) throw kNotTrackables;
    const int32_t count = StartWord(start, 2);
    if (count < 0 || size - static_cast<int64_t>(kHeadBytes) != int64_t{count} * static_cast<int64_t>(cTrackable::kImageSize)) {
      throw kNotTrackables;
    }
  });
}

std::vector<std::unique_ptr<cStreamableTrackable>> Load(const std::string& path) {
  Core::cSerializer stream(kBlockSize);
  ReadFile(path, stream);
  return Read(stream);
}

}  // namespace TrackablesFile
