// OpenCV's worker threads (TBB) are not built for ThreadSanitizer, which reports their
// hand-offs as races. The ball search drives the finder on the caller's thread, so these tests run
// OpenCV's loops sequentially.
#include <opencv2/core/utility.hpp>

namespace {

const bool kOpenCvSequential = [] {
  cv::setNumThreads(0);
  return true;
}();

}  // namespace
