// A viewport's view-state record as a project file hands it over: decoded, applied to a
// view's state (whose tile order is then repaired as a render would), and written back,
// which must decode to the same record.
#include "app/views/cube_view_state.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cViewStateRecord record;
  if (!DecodeViewState(data, size, record)) return 0;
  cCubeViewState state;
  ApplyRecord(record, state);
  RepairDisplayOrder(state.displayOrder, std::vector<int>{3, 1, 2, 0, 7});
  state.WheelZoom(240, 10, 10, 640, 480, cViewMouseOptions());
  const std::vector<uint8_t> again = EncodeViewState(record);
  cViewStateRecord back;
  if (!DecodeViewState(again.data(), again.size(), back) || EncodeViewState(back) != again) std::abort();
  return 0;
}
