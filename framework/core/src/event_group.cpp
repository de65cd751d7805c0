// The event group: pages listen to, stop listening to and emit named events.
#include "core.h"

namespace velmo::framework {
namespace {

Result<std::string> event_arg(const Call& call) {
  auto name = arg_text(call, "event");
  if (!name) return name.error();
  if (!detail::valid_name(*name))
    return invalid_args(call, "event", "event names must be alphanumeric characters, '-', '/', ':' or '_'");
  return name;
}

// The payload as JSON text.
std::string payload_arg(const Call& call) {
  // Listeners cannot tell a missing payload from an explicit null: both arrive as null.
  const auto* args = call.json();
  if (!args || !args->is_object()) return "null";
  auto it = args->find("payload");
  return it == args->end() ? "null" : detail::json_text(*it);
}

class EventGroup final : public CommandGroup {
 public:
  std::string_view name() const override { return "event"; }

  // The result says whether the command belongs to this group, not whether it succeeded. A refused
  // call has been answered and returns true; false leaves the call unanswered.
  bool handle(std::string_view command, Call& call) override {
    auto core = detail::Core::core_of(call.app());
    if (command == "listen") {
      auto event = event_arg(call);
      if (!event) return reply_error(call, event.error());
      auto handler = arg_opt_u64(call, "handler");
      if (!handler) return reply_error(call, handler.error());
      // arg_opt_u64 reports a missing or null key as an empty value, not as an error, so the
      // requirement is enforced here.
      if (!*handler) return reply_error(call, invalid_args(call, "handler", "missing required key handler"));
      // Handler ids are kept per window, so two windows may both use 7. Registering an id again in
      // one window replaces its event name.
      core->add_listener(detail::Core::id_of(call.window()), **handler, std::move(*event));
      call.resolve(**handler);
      return true;
    }
    if (command == "unlisten") {
      auto id = arg_opt_u64(call, "eventId");
      if (!id) return reply_error(call, id.error());
      // A missing or unknown eventId still resolves with null, so unlistening twice does no harm.
      if (*id) core->remove_listener(detail::Core::id_of(call.window()), **id);
      call.resolve(nullptr);
      return true;
    }
    if (command == "emit") {
      auto event = event_arg(call);
      if (!event) return reply_error(call, event.error());
      // Without a target the event goes to the listeners of every window, the sender's included.
      core->emit_main(nullptr, *event, payload_arg(call));
      call.resolve(nullptr);
      return true;
    }
    if (command == "emit_to") {
      auto event = event_arg(call);
      if (!event) return reply_error(call, event.error());
      // The target is a label, or an object that carries one.
      std::optional<std::string> target;
      if (const auto* args = call.json(); args && args->is_object()) {
        // "main" and {"label": "main"} name the same window. Any other shape leaves target empty
        // and is refused below.
        if (auto it = args->find("target"); it != args->end()) {
          if (it->is_string()) target = it->get<std::string>();
          else if (it->is_object() && it->contains("label") && (*it)["label"].is_string())
            target = (*it)["label"].get<std::string>();
        }
      }
      if (!target)
        return reply_error(call, invalid_args(call, "target", "expected a window label"));
      // A label that matches no window is not an error: nothing is delivered and the call still
      // resolves.
      core->emit_main(&*target, *event, payload_arg(call));
      call.resolve(nullptr);
      return true;
    }
    return false;
  }

 private:
  // Returns true so that handle can reject and report the command as its own in one statement.
  static bool reply_error(Call& call, const Error& e) {
    call.reject(e.message);
    return true;
  }
};

}  // namespace

std::unique_ptr<CommandGroup> make_event_group() { return std::make_unique<EventGroup>(); }

}  // namespace velmo::framework
