// An asset table held in memory, for test programs that build an App with pages of their own.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmo/framework/context.h"

namespace velmo::testing {

class MemoryAssets final : public framework::AssetSource {
 public:
  MemoryAssets() = default;
  explicit MemoryAssets(std::map<std::string, std::string> f) : files(std::move(f)) {}

  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    auto it = files.find(std::string(key));
    if (it == files.end()) return std::nullopt;
    return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
  }
  std::vector<std::pair<std::string, std::span<const std::uint8_t>>> list() const override { return {}; }
  std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }

  std::map<std::string, std::string> files;  // by asset key ("/index.html")
};

}  // namespace velmo::testing
