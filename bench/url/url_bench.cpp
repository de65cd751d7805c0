// Parse and origin-pattern match: the work of one access check on a page's address.
#include <benchmark/benchmark.h>

#include "velmo/url/pattern.h"

namespace {

using velmo::url::LabelPattern;
using velmo::url::Url;
using velmo::url::UrlPattern;

const char* const kAddresses[] = {
    "https://app.velmo.io/app/orvanta?standalone=1&sv=1.0.0.2",
    "HTTPS://User:Pw@Dorvik.Velmo.IO:443/a/../b/%2e/c?q=1#frag",
    ("https://b\xC3\xBC" "cher.velmo.io/"),
    "https://0x7f.1/",
    "https://[::ffff:192.168.0.1]:8443/",
};

void BM_Parse(benchmark::State& state) {
  const char* input = kAddresses[state.range(0)];
  for (auto _ : state) {
    auto u = Url::parse(input);
    benchmark::DoNotOptimize(u);
  }
}
BENCHMARK(BM_Parse)->DenseRange(0, 4);

void BM_OriginMatch(benchmark::State& state) {
  const UrlPattern patterns[] = {*UrlPattern::compile("https://app.velmo.io"),
                                 *UrlPattern::compile("https://dorvik.velmo.io"),
                                 *UrlPattern::compile("https://*.velmo.io")};
  const Url url = *Url::parse("https://x.y.velmo.io/app/orvanta?standalone=1#top");
  for (auto _ : state) {
    bool any = false;
    for (const auto& p : patterns) any |= p.matches(url);
    benchmark::DoNotOptimize(any);
  }
}
BENCHMARK(BM_OriginMatch);

void BM_LabelMatch(benchmark::State& state) {
  const LabelPattern patterns[] = {*LabelPattern::compile("main"), *LabelPattern::compile("velmo-dorvik-*"),
                                   *LabelPattern::compile("private-*")};
  for (auto _ : state) {
    bool any = false;
    for (const auto& p : patterns) any |= p.matches("private-window-7");
    benchmark::DoNotOptimize(any);
  }
}
BENCHMARK(BM_LabelMatch);

}  // namespace
