/*
 * Writes a take as text rows while replaying it, one visit at a time, so the frames are not
 * collected in memory first. ExportCSV opens the output, writes the comment and handedness rows
 * and, for a take with a first track, stops the cameras, writes counts and definitions and lets
 * the replay call cCsvWriter::Frame per visit. The handedness row and the writer share one setting
 * read at the start, so they agree. The rows reach the target name only through Commit, which the
 * cancelled and failed paths do not call.
 */
#include "files/export/csv_export.h"

#include "files/export/export_file.h"

#include <exception>
#include <string>

namespace {

const char* const kCommentRows[] = {
    "Quorvane Trackable Export Data",
    "== ",
    "Format Information:",
    "== ",
    "== Data is formatted in rows.",
    "== First entry of each row identifies row type.",
    "== ",
    "== Types:",
    "== ",
    "== comment: Comment, you can ignore this information",
    "== info: reports number of trackable definitions and",
    "==       total number of exported frames",
    "== trackable: Details rigid body definition in the following format:",
    "==    -- Name (string)",
    "==    -- ID   (integer)",
    "==    -- Marker Count (integer)",
    "==    -- X,Y,Z (float) 3D position of each marker in rigid body",
    "== ",
    "== frame: Details frame of exported data in the following format:",
    "==    -- Frame Index (integer)",
    "==    -- Time Stamp (double) in seconds",
    "==    -- Trackable Count (integer) number of trackables tracked in current frame",
    "==    -- Trackable ID, Position, Quaternion Orientation, and Eulers Orientation >for each tracked "
    "trackable< (ID, x,y,z, qx, qy, qz, qw, yaw, pitch, roll)",
    "==    -- Marker Count (integer) Count of all visible markers in frame",
    "==    -- Marker Detail >for each reconstructed 3d marker< (x,y,z,id)",
    "== trackable: Extended information for current frame:",
    "==    -- Frame Index (integer)",
    "==    -- Time Stamp (double) in seconds",
    "==    -- Name (string)",
    "==    -- ID   (integer)",
    "==    -- Frames Since Last Tracked (integer). 0=currently tracked",
    "==    -- Marker Count (integer)",
    "==    -- Trackable Marker Location and ID >for each marker in trackable< (x,y,z,id)",
    "==    -- Point Cloud Marker corresponding to each trackable marker (x,y,z). (NAN,NAN,NAN) used for "
    "missing Point Cloud Markers.",
    "==    -- Marker Tracked (integer) for each marker. 1=track, 0=untracked.",
    "==    -- Marker Quality (float) for each marker. 1.0=Highest Quality, 0.0=Lowest Quality",
    "==    -- Mean Error (in mm/marker)",
    "== righthanded: Indicates a right-handed coordinate system",
    "== lefthanded: Indicates a left-handed coordinate system",
    "== ",
};
// Fixes the row count, so a row lost through a missing comma, which would join two strings, stops
// the build.
static_assert(std::size(kCommentRows) == 40);

// A name between double quotes; a quote inside is doubled so the row keeps its fields.
std::string Quoted(const std::string& name) {
  // The name a"b is written as "a""b".
  std::string text = "\"";
  for (char c : name) {
    if (c == '"') text += '"';
    text += c;
  }
  return text + "\"";
}

class cCsvWriter {
 public:
  // With rightHanded set, z and qz are negated on output: z 1.5 is written as -1.5. The other
  // components pass unchanged, in definitions and frames alike.
  cCsvWriter(cExportFile& file, bool rightHanded) : mFile(file), mZSign(rightHanded ? -1.0 : 1.0) {}

  void Definition(const ExportTrackable& t) {
    mFile.Printf("trackable,%s,%d,%d", Quoted(t.name).c_str(), t.id, static_cast<int>(t.modelMarkers.size()));
    for (const ExportMarker& m : t.modelMarkers) Point(m.x, m.y, m.z);
    mFile.Append("\r\n", 2);
  }

  void Frame(int n, double t, const std::vector<ExportTrackable>& trackables,
             const std::vector<ExportMarker>& markers) {
    int tracked = 0;
    // Counted first because the number precedes the entries; the loop below skips the same
    // untracked trackables.
    for (const ExportTrackable& k : trackables) tracked += k.tracked ? 1 : 0;
    mFile.Printf("frame,%d,%.8f,%d", n, t, tracked);
    for (const ExportTrackable& k : trackables) {
      if (!k.tracked) continue;
      mFile.Printf(",%d", k.id);
      Point(k.x, k.y, k.z);
      mFile.Printf(",%.8f,%.8f,%.8f,%.8f,%.8f,%.8f,%.8f", double(k.qx), double(k.qy), mZSign * k.qz,
                   double(k.qw), double(k.yaw), double(k.pitch), double(k.roll));
    }
    mFile.Printf(",%d", static_cast<int>(markers.size()));
    for (const ExportMarker& m : markers) {
      Point(m.x, m.y, m.z);
      mFile.Printf(",%d", m.label);
    }
    mFile.Append("\r\n", 2);

    // Here untracked trackables get a row too, although the frame row leaves them out.
    for (const ExportTrackable& k : trackables) {
      mFile.Printf("trackable,%d,%.8f,%s,%d,%d,%d", n, t, Quoted(k.name).c_str(), k.id,
                   k.framesSinceLastTracked, static_cast<int>(k.markers.size()));
      // Separate passes over the markers put each kind of value in a block of its own. For three
      // markers that is 12 location and id fields, 9 cloud coordinates, 3 tracked flags and 3
      // qualities, then the mean error.
      for (const ExportTrackableMarker& m : k.markers) {
        Point(m.x, m.y, m.z);
        mFile.Printf(",%d", m.id);
      }
      for (const ExportTrackableMarker& m : k.markers) {
        // An unmatched marker still fills three fields, so the later columns keep their places.
        if (m.tracked) Point(m.cloudX, m.cloudY, m.cloudZ);
        else mFile.Append(",NAN,NAN,NAN");
      }
      for (const ExportTrackableMarker& m : k.markers) mFile.Append(m.tracked ? ",1" : ",0");
      for (const ExportTrackableMarker& m : k.markers) mFile.Printf(",%.8f", double(m.quality));
      mFile.Printf(",%.8f\r\n", double(k.meanError));
    }
  }

 private:
  // Starts with a comma, so it can follow any field but cannot begin a row.
  void Point(float x, float y, float z) { mFile.Printf(",%.8f,%.8f,%.8f", double(x), double(y), mZSign * z); }

  cExportFile& mFile;
  double mZSign;
};

}  // namespace

bool ExportCSV(cExportTake& take, const char* fileName, const ExportProgress& progress) {
  if (!fileName) return false;
  cExportReplay replay(take);
  cExportFile file;
  if (!file.Open(fileName)) return false;

  const bool rightHanded = take.Settings().rightHandedSystem;
  for (const char* text : kCommentRows) file.Printf("comment,\"%s\"\r\n", text);
  file.Append(rightHanded ? "righthanded\r\n" : "lefthanded\r\n");
  // Without a first track the file is complete with a frame count of 0, and the cameras are not
  // stopped.
  if (!take.HasFirstTrack()) {
    file.Append("info,framecount,0\r\n");
    return file.Commit();
  }

  try {
    replay.StopCamerasAndSettle();
    const std::vector<ExportTrackable> definitions = take.Trackables();
    file.Printf("info,framecount,%d\r\n", replay.FrameCount());
    file.Printf("info,trackablecount,%d\r\n", static_cast<int>(definitions.size()));
    cCsvWriter writer(file, rightHanded);
    for (const ExportTrackable& t : definitions) writer.Definition(t);
    // Trackables and markers are read again at each visit, because they hold the results of the
    // frame just replayed; the list read above serves only the count and the definition rows.
    const bool finished = replay.Run(
        false, [&](int n, double t) { writer.Frame(n, t, take.Trackables(), take.Markers()); }, progress);
    if (!finished) return false;
  } catch (const char*) {
    return false;
  } catch (const std::exception&) {
    return false;
  }
  return file.Commit();
}
