#pragma once

#include <cstdint>

// The engine core's count of live frames: the index of the newest live frame its frame
// step processed, -1 before the first. Live Orbicast frames carry it, so a client can
// order them and see which never came. One engine core lives at a time (the singleton);
// each new one starts the count again. Frame-step thread.
namespace LiveFrameCount {

void Restart();
void Processed();  // one more live frame; past INT32_MAX the count starts again at 0
int32_t Newest();

}  // namespace LiveFrameCount
