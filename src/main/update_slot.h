// The update commands' state, registered by the setup before any page can call them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

namespace velmo::shell {

struct PendingDownload {
  std::filesystem::path path;
  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
};

struct UpdateSlot {
  UpdateSlot() = default;
  // Moved only while being registered, before any thread shares it: a fresh mutex is right.
  UpdateSlot(UpdateSlot&& other) noexcept : pending(std::move(other.pending)) {}

  std::mutex mutex;
  std::optional<PendingDownload> pending;  // guarded by mutex
};

}  // namespace velmo::shell
