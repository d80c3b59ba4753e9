#pragma once

#include <atomic>
#include <cstdint>

namespace Visorium {

// Inclusive pixel rectangle of a camera's imager window. The camera derives from it and
// every coordinate of its frames is absolute imager pixels inside it.
//
// The command thread changes the window (video type, decimation) while the receive
// thread decodes against it and the drawing thread reads it: the four edges are kept in
// one atomic word, so every reading sees one whole rectangle.
class Window {
 public:
  Window() = default;
  Window(const Window& other) : mEdges(other.mEdges.load(std::memory_order_relaxed)) {}
  Window& operator=(const Window& other) {
    mEdges.store(other.mEdges.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
  }

  void Set(int left, int top, int right, int bottom) {
    mEdges.store(Pack(left, top, right, bottom), std::memory_order_relaxed);
  }
  int Left() const { return Edge(Load(), 0); }
  int Top() const { return Edge(Load(), 1); }
  int Right() const { return Edge(Load(), 2); }
  int Bottom() const { return Edge(Load(), 3); }
  int Width() const {
    const uint64_t e = Load();
    return Edge(e, 2) - Edge(e, 0) + 1;
  }
  int Height() const {
    const uint64_t e = Load();
    return Edge(e, 3) - Edge(e, 1) + 1;
  }
  void Clear() { mEdges.store(0, std::memory_order_relaxed); }

 private:
  static uint64_t Pack(int left, int top, int right, int bottom) {
    return uint64_t{static_cast<uint16_t>(left)} | uint64_t{static_cast<uint16_t>(top)} << 16 |
           uint64_t{static_cast<uint16_t>(right)} << 32 | uint64_t{static_cast<uint16_t>(bottom)} << 48;
  }
  // Edges are 16-bit signed values, as the devices give them.
  static int Edge(uint64_t edges, int index) {
    return static_cast<int16_t>(static_cast<uint16_t>(edges >> (16 * index)));
  }
  uint64_t Load() const { return mEdges.load(std::memory_order_relaxed); }

  std::atomic<uint64_t> mEdges{0};
};

}  // namespace Visorium
