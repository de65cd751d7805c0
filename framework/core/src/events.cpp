// Events to pages: the listeners each document registered and the delivery of one event to
// them.
#include "core.h"

namespace velmo::framework::detail {
namespace {

std::string js_string_literal(const std::string& s) { return json_text(nlohmann::json(s)); }

}  // namespace

void Core::add_listener(std::uint64_t view_id, std::uint64_t handler, std::string event) {
  VELMO_CHECK_MAIN(main_thread_);
  if (WindowEntry* e = find(view_id)) e->listeners[handler] = std::move(event);
}

bool Core::remove_listener(std::uint64_t view_id, std::uint64_t handler) {
  VELMO_CHECK_MAIN(main_thread_);
  WindowEntry* e = find(view_id);
  return e && e->listeners.erase(handler) > 0;
}

void Core::emit_main(const std::string* target, const std::string& event, const std::string& payload) {
  VELMO_CHECK_MAIN(main_thread_);
  // The page API reads {"event", "id", "payload"}; the payload goes in as it was written.
  const std::string head = "{\"event\":" + js_string_literal(event) + ",\"id\":";
  const std::string tail = ",\"payload\":" + payload + "}";
  for (auto& [id, e] : windows_) {
    if (target && e->label != *target) continue;
    for (const auto& [handler, name] : e->listeners) {
      if (name != event) continue;
      // Only the literal changes from one event to the next: a call of the bridge's function
      // with one JSON string, which the engine reads as data and compiles nothing for.
      const std::string script =
          std::string(kIpcEventFunction) + "(" + js_string_literal(head + std::to_string(handler) + tail) + ")";
      webkit_web_view_evaluate_javascript(e->view, script.c_str(), static_cast<gssize>(script.size()), kIpcWorld,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  }
}

}  // namespace velmo::framework::detail
