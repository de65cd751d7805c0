#include "phf_build.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <set>

#include "velmo/assets/siphash.h"

namespace velmo::assets {
namespace {

constexpr std::size_t kKeysPerBucket = 5;
constexpr int kKeyAttempts = 256;

// Deterministic key sequence, so that a build is reproducible.
std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

struct Hashes {
  std::uint32_t g, f1, f2;
};

std::optional<PhfLayout> try_key(std::uint64_t key, const std::vector<std::string>& keys) {
  const std::size_t n = keys.size();
  if (n == 0 || n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;  // slots are u32
  std::vector<Hashes> hashes;
  hashes.reserve(n);
  for (const auto& k : keys) {
    const Hash128 h = siphash13_128(0, key, k);
    hashes.push_back({static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1),
                      static_cast<std::uint32_t>(h.h2)});
  }
  const std::size_t bucket_count = (n + kKeysPerBucket - 1) / kKeysPerBucket;
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % bucket_count].push_back(i);

  std::vector<std::size_t> by_size(bucket_count);
  std::iota(by_size.begin(), by_size.end(), 0);
  std::stable_sort(by_size.begin(), by_size.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  PhfLayout layout;
  layout.key = key;
  layout.displacements.assign(bucket_count, Displacement{0, 0});
  std::vector<std::optional<std::size_t>> slots(n);
  std::vector<std::size_t> tried;
  const auto n32 = static_cast<std::uint32_t>(n);

  for (std::size_t b : by_size) {
    const auto& members = buckets[b];
    if (members.empty()) continue;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n32 && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n32 && !placed; ++d2) {
        tried.clear();
        bool fits = true;
        for (std::size_t i : members) {
          const std::size_t slot = (d2 + hashes[i].f1 * d1 + hashes[i].f2) % n32;
          if (slots[slot] || std::find(tried.begin(), tried.end(), slot) != tried.end()) {
            fits = false;
            break;
          }
          tried.push_back(slot);
        }
        if (!fits) continue;
        for (std::size_t j = 0; j < members.size(); ++j) slots[tried[j]] = members[j];
        layout.displacements[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  layout.order.reserve(n);
  for (const auto& s : slots) layout.order.push_back(*s);
  return layout;
}

}  // namespace

std::optional<PhfLayout> build_phf(const std::vector<std::string>& keys) {
  if (keys.empty()) return PhfLayout{};
  if (std::set<std::string>(keys.begin(), keys.end()).size() != keys.size()) return std::nullopt;
  std::uint64_t state = 0x76656c6d6f617373ULL;
  for (int attempt = 0; attempt < kKeyAttempts; ++attempt) {
    if (auto layout = try_key(splitmix64(state), keys)) return layout;
  }
  return std::nullopt;
}

}  // namespace velmo::assets
