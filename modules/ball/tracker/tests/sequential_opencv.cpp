// OpenCV's worker threads (TBB) are not built for ThreadSanitizer, which reports their
// hand-offs as races. The finder itself runs on its caller's thread, so its tests run
// OpenCV's loops sequentially; the benchmark compares OpenCV's thread counts.
#include <opencv2/core/utility.hpp>

namespace {

const bool kOpenCvSequential = [] {
  cv::setNumThreads(0);
  return true;
}();

}  // namespace
