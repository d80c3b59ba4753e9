#pragma once

#include "tracking/core/camera_param.h"
#include "tracking/core/point_2d.h"
#include "tracking/core/point_2d_queue.h"
#include "tracking/core/point_3d.h"
#include "tracking/core/pointer_array.h"
#include "tracking/core/ray.h"
#include "tracking/kdtree/kd_tree2.h"
#include "tracking/pointcloud/point_cloud_worker_pool.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// Error codes of the point cloud, thrown by value; the engine interface returns the same
// numbers as its result codes.
enum PointCloudException : int32_t {
  kPointCloudFileNotFound = 1,
  kPointCloudLoadFailed = 2,
  kPointCloudFailed = 3,
  kPointCloudCamerasAlreadyStarted = 4,
  kPointCloudCamerasNotRunning = 5,
  kPointCloudProfileAlreadyLoaded = 6,
  kPointCloudCamerasRunning = 7,
  kPointCloudInvalidFile = 8,
  kPointCloudInvalidProfileCameraCount = 9,
  kPointCloudUnableToInitializeCameras = 10,
  kPointCloudNoProfileLoaded = 12,
  kPointCloudLibraryNotInitialized = 13,
  kPointCloudNoFrameAvailable = 14,
  kPointCloudUnableToAccessCameras = 15,
};

// "Unknown" for 0 and every code not listed.
const char* GetResultText(int code);
int MakeResult(PointCloudException code);

// The calibration block, file and memory format: 91176 bytes, little-endian.
struct CalibrationBlock {
  static constexpr size_t kSize = 91176;
  static constexpr size_t kCameraRecords = 32;     // 256 records of 176 bytes
  static constexpr size_t kIdentityRecords = 45088;  // 256 records of 180 bytes
  static constexpr size_t kIdentitySize = 180;
  static constexpr int kMaxCameras = 256;
};

// Reconstruction engine 1 of a camera group: takes each camera's 2D centroids per frame
// and intersects the cameras' rays into 3D markers, metres in world coordinates. Slot i
// of every per-camera array is camera number i + 1; cameras are found by their id
// (serial number).
//
// Threads: every operation runs on the thread that drives the camera group. Solve runs
// the worker pool (one thread per camera) and waits for it; the workers read the frame
// queues under the queues' locks.
class CPointCloud {
 public:
  CPointCloud();
  virtual ~CPointCloud();
  CPointCloud(const CPointCloud&) = delete;
  CPointCloud& operator=(const CPointCloud&) = delete;

  // Replaces every camera with the block's; returns the block's camera count. Throws
  // kPointCloudInvalidFile for a block that is not exactly CalibrationBlock::kSize bytes
  // and kPointCloudInvalidProfileCameraCount for a count outside 1..256, both before
  // anything changes.
  int LoadCalibration(const uint8_t* block, size_t size);
  // Takes ownership of camera and returns the new count; -1 (caller keeps camera) for
  // null or an id already present.
  int AddCamera(CCameraParam* camera, int queueDepth, bool queueOwnsSets);
  // The cameras' storage of the standard size is reset whole and kept as stock for the
  // cameras added next (a new calibration of the same cameras then allocates nothing),
  // or taken with TakeStock for the next point cloud.
  void RemoveAllCameras();
  void Reset();

  // What adding a camera otherwise allocates on the caller's thread (its frame ring of
  // kQueueDepth sets of kCapacity points, ray storage, labelled points and label tree),
  // made beforehand on any thread: a group of cameras that arrived together then has
  // its point cloud built, once they are calibrated, without making their storage on
  // the frame step. The results are those of storage made on the spot.
  class Stock {
   public:
    Stock();
    explicit Stock(int cameras);  // any thread
    ~Stock();
    Stock(Stock&&) noexcept;
    Stock& operator=(Stock&&) noexcept;
    int CameraCount() const { return static_cast<int>(mCameras.size()); }
    // Takes other's cameras while this holds fewer than limit.
    void Append(Stock&& other, int limit);

   private:
    friend class CPointCloud;
    struct Camera;
    std::vector<std::unique_ptr<Camera>> mCameras;
  };
  // The cameras added next take the stock's storage, when they ask for a queue of
  // kQueueDepth and the capacity is kCapacity.
  void AddStock(Stock&& stock) { mStock.Append(std::move(stock), CalibrationBlock::kMaxCameras); }
  // What no camera took (with the storage of cameras removed), for the next point cloud.
  Stock TakeStock() { return std::exchange(mStock, Stock()); }
  int FindCamera(int cameraId) const;
  int GetCameraCount() const { return mCameras.GetCount(); }

  // Frame intake: fill the returned set with C2DPointSet::SetPoint, cut it to the points
  // written, set its time, frame id and camera id, then EndCameraFrame. Null while not
  // ready, for an unknown camera, or for more points than the queue takes.
  C2DPointSet* BeginCameraFrame(int cameraId, int pointCount);
  void EndCameraFrame(int cameraId);
  bool Solve();

  void SetCameraEnabled(int cameraId, bool enabled);  // id -1: every camera
  bool GetCameraParam(int cameraId, CCameraParam* out) const;

  // Field groups of UpdateCameraParam's mask; other bits are ignored.
  static constexpr uint32_t kUpdateWidth = 0x01;
  static constexpr uint32_t kUpdateHeight = 0x02;
  static constexpr uint32_t kUpdatePrincipalOffset = 0x04;
  static constexpr uint32_t kUpdatePosition = 0x08;
  static constexpr uint32_t kUpdateProjection = 0x20;
  static constexpr uint32_t kUpdateView = 0x40;  // the inverse view follows as its rigid inverse
  static constexpr uint32_t kUpdateLens = 0x80;
  // Replaces the camera's parameters by a copy whose masked groups come from params; the
  // camera's number, id and enabled flag stay. False, with nothing changed, for mask 0,
  // null params or an unknown camera. Call on the thread that calls Solve, never during
  // it: the workers read the parameters only inside Solve, and the old ones are deleted.
  bool UpdateCameraParam(int cameraId, uint32_t fieldMask, const CCameraParam* params);

  CRaySet* GetRaySet(int cameraId) const;
  int GetRayCount(int cameraId) const;
  CRay* GetRay(int cameraId, int index) const;
  int GetUnusedRayCount(int cameraId) const;
  CRay* GetUnusedRay(int cameraId, int index) const;
  int CopyRaySet(int cameraId, CRaySet& out) const;
  CRay* GetRayByIndex(int index) const;
  int GetTotalRayCount() const;

  int MarkerCount() const { return mResult.GetCount(); }
  C3DPoint* MarkerAt(int i) const { return mResult.GetAt(i); }
  const C3DPointSet& GetResult() const { return mResult; }

  void SetResidual(float metres) { mResidual = metres; }
  void SetMinimumRays(int rays) { mMinimumRays = rays; }
  void SetMinimumAngle(float radians) { mMinimumAngle = radians; }
  void SetMinimumRayLength(float metres) { mMinimumRayLength = metres; }
  void SetMaximumRayLength(float metres) { mMaximumRayLength = metres; }
  void SetFrameSelectionMode(int mode) { mFrameSelectionMode = mode; }
  void SetConsistencyCheck(bool on, int minimumRays) {
    mConsistencyCheck = on;
    mConsistencyMinimumRays = minimumRays;
  }
  void SetTimeBudget(bool on, float seconds) {
    mTimeBudgetOn = on;
    mTimeBudget = seconds;
  }
  float GetResidual() const { return mResidual; }
  int GetMinimumRays() const { return mMinimumRays; }
  float GetMinimumAngle() const { return mMinimumAngle; }
  float GetMinimumRayLength() const { return mMinimumRayLength; }
  float GetMaximumRayLength() const { return mMaximumRayLength; }
  int GetFrameSelectionMode() const { return mFrameSelectionMode; }
  int GetFrameCounter() const { return mFrameCounter; }
  void SetFrameCounter(int counter) { mFrameCounter = counter; }
  const CPointCloudWorkerPool& GetWorkerPool() const { return mPool; }

  static double GetSeconds();
  void StartTimeBudget() { mBudgetStart = GetSeconds(); }
  bool IsTimeBudgetExceeded() const;

  static constexpr int kCapacity = 255;       // points per 2D set and rays per camera
  static constexpr int kQueueDepth = 10;      // 2D sets per camera of a loaded calibration
  static constexpr int kFrameCounterMax = 16777215;

 private:
  friend class CPointCloudWorkerPool;

  void CarryLabelsOver();
  // RemoveAllCameras; keepStorage: the standard-sized storage goes to the stock.
  void DropCameras(bool keepStorage);

  CPointerArray<CCameraParam> mCameras{true};
  CPointerArray<C2DPointSetQueue> mFrameQueues{true};
  CPointerArray<C2DPointSet> mLabelledPoints{true};
  CPointerArray<CKDTree2> mTrees{true};
  CRaySetArray mRayStorage{true};
  CRaySetArray mFrameRays{true};
  CRaySetArray mWorkingRays{true};
  C3DPointSet mResult{true};
  int32_t mFrameCounter = 0;
  CPointCloudWorkerPool mPool;
  Stock mStock;

  int32_t mCapacitySetting = kCapacity;
  int32_t mFrameSelectionMode = 0;  // 0 nearest in time, 1 same frame id, 2 newest
  float mResidual = 0.02f;
  int32_t mMinimumRays = 3;
  float mMinimumAngle = 0.17453294f;
  float mTimeTolerance = 0.016666668f;
  float mMinimumRayLength = 0.5f;
  float mMaximumRayLength = -1.0f;
  int32_t mBorderMargin = 5;
  bool mConsistencyCheck = false;
  int32_t mConsistencyMinimumRays = 4;
  bool mTimeBudgetOn = false;
  float mTimeBudget = 0.0f;
  double mBudgetStart = 0.0;

  float mFrameTime = -1.0f;
  int32_t mFrameId = -1;
  int32_t mCameraIds[CalibrationBlock::kMaxCameras] = {};
  bool mReady = true;
};
