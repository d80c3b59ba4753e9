/*
 * Times a byte-stream serializer in three ways: writing mixed typed values, reading them back, and
 * copying one large block in and out. The write and read cases share one round layout, so reads
 * must follow the write order exactly, and both report throughput from the same byte count.
 */
#include "camera/util/serializer.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kBlockSize = 1048576;
constexpr int kTarget = 1048576;  // bytes of typed values per iteration

// One round of mixed typed values as a recorded take or a calibration stream holds
// them: 4 + 4 + 2 + 4 + 8 + 1 + 16 = 39 bytes.
void WriteRound(Core::cSerializer& s, int i) {
  s.WriteInt(i);
  s.WriteUInt(static_cast<uint32_t>(i) * 2654435761u);
  s.WriteShort(static_cast<uint16_t>(i));
  s.WriteFloat(static_cast<float>(i) * 0.5f);
  s.WriteDouble(static_cast<double>(i) * 0.25);
  s.WriteBool((i & 1) != 0);
  // Fifteen characters plus the terminator give the 16 bytes counted for the string.
  s.WriteString("Rigid Body 0042", 64);
}

constexpr int kRoundBytes = 39;
// Integer division rounds down: 1048576 / 39 gives 26886 rounds, or 1048554 bytes, which stays
// within one block.
constexpr int kRounds = kTarget / kRoundBytes;

void BM_SerializerWrite(benchmark::State& state) {
  for (auto _ : state) {
    // Built inside the loop, so its construction and destruction are part of the timing.
    Core::cSerializer s(kBlockSize);
    for (int i = 0; i < kRounds; ++i) WriteRound(s, i);
    benchmark::DoNotOptimize(s.Size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kRounds) * kRoundBytes);
}
BENCHMARK(BM_SerializerWrite);

void BM_SerializerRead(benchmark::State& state) {
  Core::cSerializer s(kBlockSize);
  for (int i = 0; i < kRounds; ++i) WriteRound(s, i);
  char text[64];
  for (auto _ : state) {
    // Each iteration rereads the data written once before timing.
    s.Rewind();
    int64_t sum = 0;
    for (int i = 0; i < kRounds; ++i) {
      sum += s.ReadInt();
      sum += s.ReadUInt();
      sum += s.ReadShort();
      sum += static_cast<int64_t>(s.ReadFloat());
      sum += static_cast<int64_t>(s.ReadDouble());
      sum += s.ReadBool();
      sum += s.ReadString(text, 64);
    }
    // Using the sum keeps the compiler from discarding the reads.
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kRounds) * kRoundBytes);
}
BENCHMARK(BM_SerializerRead);

// Bulk copies for comparison: the same megabyte through WriteData and ReadData.
void BM_SerializerBulk(benchmark::State& state) {
  std::vector<uint8_t> data(kTarget, 0x5A);
  std::vector<uint8_t> out(kTarget);
  for (auto _ : state) {
    Core::cSerializer s(kBlockSize);
    s.WriteData(data.data(), kTarget);
    benchmark::DoNotOptimize(s.ReadData(out.data(), kTarget));
  }
  // Doubled because each iteration copies the data in and out.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTarget) * 2);
}
BENCHMARK(BM_SerializerBulk);

}  // namespace
