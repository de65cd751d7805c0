// The chunk decoder in bytes of text per second, beside the byte-at-a-time decoder it
// replaced, on the chunk sizes a page sends (the argument: decoded bytes).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "main/update_commands.h"
#include "velmo/testing/reference_base64.h"

namespace {

// Base64 of size random bytes, as a page's encoder writes it; wrapped: lines of 76 and CRLF.
std::string chunk_text(std::size_t size, bool wrapped) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(1);
  std::string text;
  text.reserve(size / 3 * 4 + size / 57 * 2 + 8);
  std::size_t line = 0;
  for (std::size_t i = 0; i + 3 <= size; i += 3) {
    const std::uint32_t v = rng() & 0xffffff;
    for (int s = 18; s >= 0; s -= 6) text += kAlphabet[(v >> s) & 63];
    if (wrapped && (line += 4) == 76) {
      text += "\r\n";
      line = 0;
    }
  }
  return text;
}

template <bool kWrapped>
void BM_DecodeChunk(benchmark::State& state) {
  const std::string text = chunk_text(static_cast<std::size_t>(state.range(0)), kWrapped);
  std::string work;
  for (auto _ : state) {
    // The decoder works in place, on a copy of its own as the chunk command has.
    state.PauseTiming();
    work = text;
    state.ResumeTiming();
    auto r = velmo::shell::update::decode_chunk_base64(work);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeChunk<false>)->Name("BM_DecodeChunk")->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20);
BENCHMARK(BM_DecodeChunk<true>)->Name("BM_DecodeChunkWrapped")->Arg(1 << 20);

void BM_DecodeChunkReference(benchmark::State& state) {
  const std::string text = chunk_text(static_cast<std::size_t>(state.range(0)), false);
  for (auto _ : state) {
    auto r = velmo::testing::reference_decode_base64(text);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeChunkReference)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20);

}  // namespace
