// The framework's command check: which window, web view and page may call which command.
// No GTK here; the tables are plain data built once at start-up and read-only afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmo/result.h"
#include "velmo/url/pattern.h"
#include "velmo/url/url.h"

namespace velmo::framework {

// Every table is ordered by comparing keys byte by byte, the shorter key first when one is
// a prefix of the other; std::less<> also allows lookups by string_view without a copy.
template <class V>
using OrderedMap = std::map<std::string, V, std::less<>>;

// One named permission of a manifest.
struct Permission {
  std::optional<std::uint64_t> version;  // non-zero when present
  std::string identifier;                // equals the permission's key in its manifest
  std::optional<std::string> description;
  std::vector<std::string> allow;  // command names
  std::vector<std::string> deny;
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
  std::optional<std::vector<std::string>> platforms;  // absent: every platform
};

// A named list of permission references.
struct PermissionGroup {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;  // in their fixed order
};

// The permissions for one group of commands.
struct PermissionManifest {
  std::optional<PermissionGroup> default_group;
  OrderedMap<Permission> permissions;
  OrderedMap<PermissionGroup> groups;
  std::optional<nlohmann::json> global_scope_schema;
};

using ManifestTable = OrderedMap<PermissionManifest>;

// A remote origin as written and as compiled. The compiled pattern is immutable, so copies
// of a grant may share it.
struct OriginPattern {
  std::string source;
  std::shared_ptr<const url::UrlPattern> pattern;
};

// Who a grant is for: pages of the local asset scheme, or remote pages whose address
// matches an origin pattern.
class CallerContext {
 public:
  static CallerContext local() { return CallerContext(); }
  static CallerContext remote(OriginPattern origin) { return CallerContext(std::move(origin)); }

  bool is_local() const { return !origin_.has_value(); }
  // Only for remote contexts.
  const OriginPattern& origin() const { return *origin_; }

 private:
  CallerContext() = default;
  explicit CallerContext(OriginPattern origin) : origin_(std::move(origin)) {}
  std::optional<OriginPattern> origin_;
};

// One way in which a command may be called.
struct CommandGrant {
  CallerContext caller = CallerContext::local();
  std::vector<url::LabelPattern> windows;
  std::vector<url::LabelPattern> webviews;
  std::optional<std::uint64_t> scope_id;
};

using GrantTable = OrderedMap<std::vector<CommandGrant>>;

struct ScopeValues {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// The run-time access-control record. Built once on the context thread, then read-only;
// checks from any thread take the shared lock for the lookup and the filtering only.
// Move-only (it travels inside AppContext); a moved-from record refuses everything.
struct AccessControl {
  ManifestTable manifests;
  GrantTable allowed_commands;
  GrantTable denied_commands;
  std::map<std::uint64_t, ScopeValues> command_scopes;
  OrderedMap<ScopeValues> global_scopes;
  // Set when the program carries a manifest of its own: its commands are checked too.
  bool has_app_manifest = false;

  std::unique_ptr<std::shared_mutex> lock = std::make_unique<std::shared_mutex>();
};

// The labels of a call's window and web view. They pass side by side with each other and with
// the command, so each is a type of its own, made only on purpose: a swap does not compile.
// A label views text it does not own.
template <class Tag>
class Label {
 public:
  constexpr explicit Label(std::string_view text) noexcept : text_(text) {}
  constexpr std::string_view text() const noexcept { return text_; }

 private:
  std::string_view text_;
};
using WindowLabel = Label<struct WindowLabelTag>;
using WebviewLabel = Label<struct WebviewLabelTag>;

// Who sent a call: a page of the local asset scheme, or a remote document with the
// address it had when it sent the call.
struct Caller {
  bool local = false;
  const url::Url* address = nullptr;  // the sending document's address; null for local callers
};

// The refusal text for a command: names the command.
std::string refusal_text(std::string_view command);

struct AdmitOptions {
  // The framework's internal fetch of a page channel's data: never refused for lack of a
  // grant (a denial still refuses it).
  bool internal_channel_fetch = false;
};

// Admits or refuses one call before any handler runs. On refusal the error's message is
// refusal_text(command). Thread: any; compiles nothing, takes the table's shared lock.
Result<void> admit_command(const AccessControl& acl, std::string_view command, WindowLabel window,
                           WebviewLabel webview, const Caller& caller);
Result<void> admit_command(const AccessControl& acl, std::string_view command, WindowLabel window,
                           WebviewLabel webview, const Caller& caller, AdmitOptions options);

// As admit_command, and gives the kept grants in list order. The pointers stay valid as
// long as the tables live (the whole process, once handed to the framework); empty for an
// internal channel fetch admitted without a grant.
Result<std::vector<const CommandGrant*>> admit_command_grants(const AccessControl& acl, std::string_view command,
                                                              WindowLabel window, WebviewLabel webview,
                                                              const Caller& caller, AdmitOptions options = {});

}  // namespace velmo::framework
