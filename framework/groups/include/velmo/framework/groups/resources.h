// Objects that pages hold by number (resource ids), such as images. Thread-safe; ids start at
// 1 and are never reused within a process.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>

namespace velmo::framework::groups {

class ResourceTable {
 public:
  template <class T>
  std::uint64_t add(std::shared_ptr<T> value) {
    std::lock_guard lock(mu_);
    const std::uint64_t rid = next_++;
    entries_.emplace(rid, Entry{typeid(T), std::move(value)});
    return rid;
  }
  // The resource with this id when it is of type T, else null.
  template <class T>
  std::shared_ptr<T> get(std::uint64_t rid) const {
    std::lock_guard lock(mu_);
    auto it = entries_.find(rid);
    if (it == entries_.end() || it->second.type != typeid(T)) return nullptr;
    return std::static_pointer_cast<T>(it->second.value);
  }
  // False when no resource has this id. Holders of the object keep it alive.
  bool close(std::uint64_t rid) {
    std::lock_guard lock(mu_);
    return entries_.erase(rid) != 0;
  }
  std::size_t size() const {
    std::lock_guard lock(mu_);
    return entries_.size();
  }

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> value;
  };
  mutable std::mutex mu_;
  std::map<std::uint64_t, Entry> entries_;
  std::uint64_t next_ = 1;
};

}  // namespace velmo::framework::groups
