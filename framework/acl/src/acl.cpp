#include "velmo/framework/acl.h"

#include <mutex>

namespace velmo::framework {
namespace {

bool caller_matches(const CallerContext& granted, const Caller& caller) {
  if (granted.is_local()) return caller.local;
  // A remote grant needs the address the document had when it sent the call; a caller
  // without one can never match it.
  if (caller.local || caller.address == nullptr) return false;
  return granted.origin().pattern && granted.origin().pattern->matches(*caller.address);
}

bool any_label_matches(const std::vector<url::LabelPattern>& patterns, std::string_view label) {
  for (const auto& p : patterns) {
    if (p.matches(label)) return true;
  }
  return false;
}

}  // namespace

std::string refusal_text(std::string_view command) {
  return "command " + std::string(command) + " is not allowed here";
}

Result<std::vector<const CommandGrant*>> admit_command_grants(
    const AccessControl& acl, std::string_view command, std::string_view window_label,
    std::string_view webview_label, const Caller& caller, AdmitOptions options) {
  if (!acl.lock) return make_error(refusal_text(command));
  std::vector<const CommandGrant*> kept;
  {
    std::shared_lock guard(*acl.lock);
    if (acl.denied_commands.find(command) != acl.denied_commands.end()) {
      return make_error(refusal_text(command));
    }
    if (auto it = acl.allowed_commands.find(command); it != acl.allowed_commands.end()) {
      for (const CommandGrant& grant : it->second) {
        if (!caller_matches(grant.caller, caller)) continue;
        // Web-view patterns first; either kind of label is enough.
        if (any_label_matches(grant.webviews, webview_label) ||
            any_label_matches(grant.windows, window_label)) {
          kept.push_back(&grant);
        }
      }
    }
  }
  if (kept.empty() && !options.internal_channel_fetch) return make_error(refusal_text(command));
  return kept;
}

Result<void> admit_command(const AccessControl& acl, std::string_view command,
                           std::string_view window_label, std::string_view webview_label,
                           const Caller& caller, AdmitOptions options) {
  auto r = admit_command_grants(acl, command, window_label, webview_label, caller, options);
  if (!r) return r.error();
  return {};
}

Result<void> admit_command(const AccessControl& acl, std::string_view command,
                           std::string_view window_label, std::string_view webview_label,
                           const Caller& caller) {
  return admit_command(acl, command, window_label, webview_label, caller, AdmitOptions{});
}

}  // namespace velmo::framework
