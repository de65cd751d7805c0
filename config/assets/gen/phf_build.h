// Build-time side of the perfect-hash tables: finds a hash key and displacement pairs
// under which every key lands in a slot of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmo/assets/asset_table.h"

namespace velmo::assets {

struct PhfLayout {
  std::uint64_t key = 0;
  std::vector<Displacement> displacements;
  std::vector<std::size_t> order;  // order[slot] = index of the key in the input
};

// Nothing when the keys hold a duplicate or no layout was found. No keys give an empty
// layout (no pairs, no slots), in which every lookup finds nothing.
std::optional<PhfLayout> build_phf(const std::vector<std::string>& keys);

}  // namespace velmo::assets
