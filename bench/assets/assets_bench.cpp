// The asset lookup costs one hash of the key and at most one text comparison; serving
// the page adds one decompression. A miss must stay as cheap as the hash alone.
#include <benchmark/benchmark.h>

#include "velmo/assets/asset_table.h"
#include "velmo/assets/siphash.h"

namespace {

using namespace velmo::assets;

void BM_HashKey(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(siphash13_128(0, 0x1234, "/index.html"));
}
BENCHMARK(BM_HashKey);

void BM_LookupMiss(benchmark::State& state) {
  const AssetTable& t = embedded_asset_table();
  for (auto _ : state) benchmark::DoNotOptimize(t.files.find("/app.js"));
}
BENCHMARK(BM_LookupMiss);

void BM_GetStubPage(benchmark::State& state) {
  const AssetTable& t = embedded_asset_table();
  for (auto _ : state) benchmark::DoNotOptimize(t.get_asset("/index.html"));
}
BENCHMARK(BM_GetStubPage);

}  // namespace
