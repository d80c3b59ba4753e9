#pragma once

#include "modules/club/club_records.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <vector>

class cModuleBallTracker;

// What a ball search ended with.
struct BallSearchResult {
  enum Outcome { kFound, kTooFewCameras, kTriangulationFailed, kCancelled };
  Outcome outcome = kCancelled;
  float position[3] = {0.0f, 0.0f, 0.0f};  // m, offset included; zero unless found
  int searchModeUsed = 0;
};

// One camera's settings as they were before the search.
struct BallSearchCameraState {
  int serial = 0;
  int videoType = 0;
  int exposure = 0;
  int frameRate = 0;
  bool highPower = false;
  bool agc = false;
  int intensity = 0;
  bool irFilter = false;
};

// Locates the golf ball with the ball tracker: switches every camera to MJPEG at the
// search's exposure and rate, runs up to three tracking runs (the third robust), asks
// each camera for a stationary ball and triangulates it from more than two cameras.
// It does not block: the runs advance with the frame steps that the user-interface
// thread goes on delivering, and a short poll on the same thread watches for the end of
// each run (the ball tracker is a user-interface-thread object with no locks). Every
// camera gets its earlier settings back however the search ends: found, failed,
// cancelled or the search object destroyed.
class cBallSearch : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxAttempts = 3;
  static constexpr int kMaxCameras = 256;
  static constexpr int kPollMilliseconds = 2;
  static constexpr int kDefaultRunTimeoutMilliseconds = 15000;

  explicit cBallSearch(QObject* parent = nullptr);
  ~cBallSearch() override;

  void SetRunTimeout(int milliseconds) { mRunTimeoutMs = milliseconds; }
  // False (nothing changed) without a ball tracker or while a search runs.
  bool Start(const ClubTrackerSettings& settings);
  // Ends a running search at once: cameras restored, Finished with kCancelled.
  void Cancel();
  bool Running() const { return mRunning; }
  // The ball tracker module of the engine, null when there is none.
  static cModuleBallTracker* BallTracker();
  const std::vector<BallSearchCameraState>& RememberedCameras() const { return mCameras; }

 signals:
  // Queued to the caller's handlers after the cameras are restored. A failed search
  // wants its message shown: kTooFewCameras the "FindBallFailed" dialog,
  // kTriangulationFailed the "Ball Find Error" box.
  void Finished(BallSearchResult result);

 private:
  void StartAttempt();
  void Poll();
  void EndAttempt();
  void Finish(BallSearchResult::Outcome outcome);
  void RestoreCameras();

  QTimer mPoll;
  QElapsedTimer mRunClock;
  int mRunTimeoutMs = kDefaultRunTimeoutMilliseconds;
  bool mRunning = false;
  ClubTrackerSettings mSettings;
  std::vector<BallSearchCameraState> mCameras;
  int mAttempt = 0;
  bool mRetried = false;
  BallSearchResult mResult;
};

Q_DECLARE_METATYPE(BallSearchResult)
