// The frontend folder, compressed into the executable, and the lookups over it.
// All of it is constant data: read-only, safe on any thread without locking.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmo/framework/context.h"

namespace velmo::assets {

struct Displacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

// Where a key lands in a perfect-hash table of `entry_count` slots keyed with `key`;
// nothing when the table has no displacement pair or no slot. The caller still compares
// the key text stored in that slot.
std::optional<std::size_t> phf_slot(std::uint64_t key, std::span<const Displacement> displacements,
                                    std::size_t entry_count, std::string_view text);

// A perfect-hash table over constant data; Entry has a `key` text member.
template <class Entry>
struct PhfMap {
  std::uint64_t key = 0;
  std::span<const Displacement> displacements;
  std::span<const Entry> entries;  // in slot order

  const Entry* find(std::string_view text) const {
    const auto slot = phf_slot(key, displacements, entries.size(), text);
    if (!slot || entries[*slot].key != text) return nullptr;
    return &entries[*slot];
  }
};

struct AssetEntry {
  std::string_view key;                // "/index.html"
  std::span<const std::uint8_t> data;  // one complete Brotli stream
};

struct CspEntry {
  std::string_view key;
  std::span<const std::string_view> hashes;
};

struct AssetTable {
  PhfMap<AssetEntry> files;
  std::span<const std::string_view> global_csp_hashes;
  PhfMap<CspEntry> page_csp_hashes;

  // The decompressed asset, in a fresh buffer each call; nothing for an unknown key or a
  // stream that does not decode.
  std::optional<std::vector<std::uint8_t>> get_asset(std::string_view key) const;
  // Every entry with its compressed bytes as stored, in slot order.
  std::vector<std::pair<std::string, std::span<const std::uint8_t>>> list_assets() const;
  // The global hashes, then the page's own ones.
  std::vector<std::string> asset_csp_hashes(std::string_view key) const;
};

// An asset name made a key: "index.html" -> "/index.html"; a key stays as it is.
std::string asset_key(std::string_view name);

// Decodes one complete Brotli stream; nothing when it is damaged, cut short or followed
// by stray bytes.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

// The table the build made from config/frontend/.
const AssetTable& embedded_asset_table();

// The table behind the framework's asset operations.
std::unique_ptr<framework::AssetSource> asset_source(const AssetTable& table);
std::unique_ptr<framework::AssetSource> embedded_assets();

}  // namespace velmo::assets
