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
  // Built in one allocation: a refusal is on the path of every call a page is not allowed.
  constexpr std::string_view kHead = "command ", kTail = " is not allowed here";
  std::string text;
  text.reserve(kHead.size() + command.size() + kTail.size());
  text.append(kHead).append(command).append(kTail);
  return text;
}

namespace {

enum class Verdict { kDenied, kAdmitted, kNoGrant };

// The lookup and the filtering, under the shared lock. keep(grant) is called for each kept
// grant in list order and returns false to stop early.
template <class Keep>
Verdict check(const AccessControl& acl, std::string_view command, WindowLabel window, WebviewLabel webview,
              const Caller& caller, Keep&& keep) {
  if (!acl.lock) return Verdict::kNoGrant;
  std::shared_lock guard(*acl.lock);
  if (acl.denied_commands.find(command) != acl.denied_commands.end()) return Verdict::kDenied;
  auto it = acl.allowed_commands.find(command);
  if (it == acl.allowed_commands.end()) return Verdict::kNoGrant;
  Verdict verdict = Verdict::kNoGrant;
  for (const CommandGrant& grant : it->second) {
    // Labels before the caller: both must hold, and a label test is far cheaper than an
    // origin match, so a window without a grant is refused without matching any origin.
    // Web-view patterns first; either kind of label is enough.
    if (!any_label_matches(grant.webviews, webview.text()) && !any_label_matches(grant.windows, window.text()))
      continue;
    if (!caller_matches(grant.caller, caller)) continue;
    verdict = Verdict::kAdmitted;
    if (!keep(grant)) break;
  }
  return verdict;
}

bool refused(Verdict verdict, const AdmitOptions& options) {
  return verdict == Verdict::kDenied || (verdict == Verdict::kNoGrant && !options.internal_channel_fetch);
}

}  // namespace

Result<std::vector<const CommandGrant*>> admit_command_grants(const AccessControl& acl, std::string_view command,
                                                              WindowLabel window, WebviewLabel webview,
                                                              const Caller& caller, AdmitOptions options) {
  std::vector<const CommandGrant*> kept;
  const Verdict verdict = check(acl, command, window, webview, caller, [&](const CommandGrant& g) {
    kept.push_back(&g);
    return true;
  });
  if (refused(verdict, options)) return make_error(refusal_text(command));
  return kept;
}

Result<void> admit_command(const AccessControl& acl, std::string_view command, WindowLabel window,
                           WebviewLabel webview, const Caller& caller, AdmitOptions options) {
  // One kept grant is enough to admit.
  const Verdict verdict = check(acl, command, window, webview, caller, [](const CommandGrant&) { return false; });
  if (refused(verdict, options)) return make_error(refusal_text(command));
  return {};
}

Result<void> admit_command(const AccessControl& acl, std::string_view command, WindowLabel window,
                           WebviewLabel webview, const Caller& caller) {
  return admit_command(acl, command, window, webview, caller, AdmitOptions{});
}

}  // namespace velmo::framework
