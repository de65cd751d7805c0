// SipHash with 128-bit output (two 64-bit words), as the asset tables are keyed with.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace velmo::assets {

struct Hash128 {
  std::uint64_t h1 = 0;  // first half of the output (its first 8 bytes, little-endian)
  std::uint64_t h2 = 0;  // second half
  bool operator==(const Hash128&) const = default;
};

// SipHash-c-d with the 128-bit finalisation, keys (k0, k1).
Hash128 siphash_128(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1,
                    std::span<const std::uint8_t> message);

// SipHash-1-3-128: the form the perfect-hash tables use.
inline Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view message) {
  return siphash_128(1, 3, k0, k1,
                     {reinterpret_cast<const std::uint8_t*>(message.data()), message.size()});
}

}  // namespace velmo::assets
