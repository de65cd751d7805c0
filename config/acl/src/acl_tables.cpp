#include "velmo/config/acl_tables.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <span>
#include <string_view>
#include <utility>

#include "velmo/settings.h"
#include "velmo/fatal.h"

namespace velmo::config {
namespace {

using namespace std::string_view_literals;
using framework::AccessControl;
using framework::CallerContext;
using framework::CommandGrant;
using framework::ManifestTable;
using framework::OriginPattern;
using framework::Permission;
using framework::PermissionGroup;
using framework::PermissionManifest;

// ---- The compact description ----------------------------------------------------------
// A manifest covers the commands of its default group (listed in the group's order) and
// the further commands that have permissions but belong to no group. Every command gets
// an allow- and a deny- permission; the default group names the allow- ones.

constexpr std::string_view kAppManifestKey = "__app-acl__";
constexpr std::string_view kCoreManifestKey = "core";
constexpr std::string_view kDefaultGroup = "default";

constexpr std::array kAppCommands = {
    "pavo_devtools"sv,       "pavo_private_window"sv,      "pavo_set_options"sv,
    "tts_available"sv,       "tts_speak"sv,                "tts_stop"sv,
    "velmo_app_ready"sv,     "velmo_gate_open"sv,          "velmo_gate_show"sv,
    "velmo_open_app_window"sv, "velmo_open_window"sv,      "velmo_signin_forget"sv,
    "velmo_signin_forget_here"sv, "velmo_signin_mint"sv,   "velmo_signin_share"sv,
    "velmo_signin_state"sv,  "velmo_update_begin"sv,       "velmo_update_chunk"sv,
    "velmo_update_install"sv, "velmo_window_ctl"sv,
};

struct PluginDescription {
  std::string_view group;  // the manifest key is "core:" + group
  std::span<const std::string_view> default_commands;
  std::span<const std::string_view> further_commands;
};

constexpr std::array kAppDefault = {
    "version"sv, "name"sv, "framework_version"sv, "identifier"sv, "bundle_type"sv,
    "register_listener"sv, "remove_listener"sv, "supports_multiple_windows"sv,
};
constexpr std::array kAppFurther = {
    "app_hide"sv, "app_show"sv, "default_window_icon"sv, "fetch_data_store_identifiers"sv,
    "remove_data_store"sv, "set_app_theme"sv, "set_dock_visibility"sv,
};
constexpr std::array kEventDefault = {"listen"sv, "unlisten"sv, "emit"sv, "emit_to"sv};
constexpr std::array kImageDefault = {"new"sv, "from_bytes"sv, "from_path"sv, "rgba"sv, "size"sv};
constexpr std::array kMenuDefault = {
    "new"sv, "append"sv, "prepend"sv, "insert"sv, "remove"sv, "remove_at"sv, "items"sv,
    "get"sv, "popup"sv, "create_default"sv, "set_as_app_menu"sv, "set_as_window_menu"sv,
    "text"sv, "set_text"sv, "is_enabled"sv, "set_enabled"sv, "set_accelerator"sv,
    "set_as_windows_menu_for_nsapp"sv, "set_as_help_menu_for_nsapp"sv, "is_checked"sv,
    "set_checked"sv, "set_icon"sv,
};
constexpr std::array kPathDefault = {
    "resolve_directory"sv, "resolve"sv, "normalize"sv, "join"sv,
    "dirname"sv, "extname"sv, "basename"sv, "is_absolute"sv,
};
constexpr std::array kResourcesDefault = {"close"sv};
constexpr std::array kTrayDefault = {
    "new"sv, "get_by_id"sv, "remove_by_id"sv, "set_icon"sv, "set_menu"sv, "set_tooltip"sv,
    "set_title"sv, "set_visible"sv, "set_temp_dir_path"sv, "set_icon_as_template"sv,
    "set_icon_with_as_template"sv, "set_show_menu_on_left_click"sv,
};
constexpr std::array kWebviewDefault = {
    "get_all_webviews"sv, "webview_position"sv, "webview_size"sv, "internal_toggle_devtools"sv,
};
constexpr std::array kWebviewFurther = {
    "clear_all_browsing_data"sv, "create_webview"sv, "create_webview_window"sv, "print"sv,
    "reparent"sv, "set_webview_auto_resize"sv, "set_webview_background_color"sv,
    "set_webview_focus"sv, "set_webview_position"sv, "set_webview_size"sv,
    "set_webview_zoom"sv, "webview_close"sv, "webview_hide"sv, "webview_show"sv,
};
constexpr std::array kWindowDefault = {
    "get_all_windows"sv, "scale_factor"sv, "inner_position"sv, "outer_position"sv,
    "inner_size"sv, "outer_size"sv, "is_fullscreen"sv, "is_minimized"sv, "is_maximized"sv,
    "is_focused"sv, "is_decorated"sv, "is_resizable"sv, "is_maximizable"sv,
    "is_minimizable"sv, "is_closable"sv, "is_visible"sv, "is_enabled"sv, "title"sv,
    "current_monitor"sv, "primary_monitor"sv, "monitor_from_point"sv,
    "available_monitors"sv, "cursor_position"sv, "theme"sv, "is_always_on_top"sv,
    "activity_name"sv, "scene_identifier"sv, "internal_toggle_maximize"sv,
};
constexpr std::array kWindowFurther = {
    "center"sv, "close"sv, "create"sv, "destroy"sv, "hide"sv, "maximize"sv, "minimize"sv,
    "request_user_attention"sv, "set_always_on_bottom"sv, "set_always_on_top"sv,
    "set_background_color"sv, "set_badge_count"sv, "set_badge_label"sv, "set_closable"sv,
    "set_content_protected"sv, "set_cursor_grab"sv, "set_cursor_icon"sv,
    "set_cursor_position"sv, "set_cursor_visible"sv, "set_decorations"sv, "set_effects"sv,
    "set_enabled"sv, "set_focus"sv, "set_focusable"sv, "set_fullscreen"sv, "set_icon"sv,
    "set_ignore_cursor_events"sv, "set_max_size"sv, "set_maximizable"sv, "set_min_size"sv,
    "set_minimizable"sv, "set_overlay_icon"sv, "set_position"sv, "set_progress_bar"sv,
    "set_resizable"sv, "set_shadow"sv, "set_simple_fullscreen"sv, "set_size"sv,
    "set_size_constraints"sv, "set_skip_taskbar"sv, "set_theme"sv, "set_title"sv,
    "set_title_bar_style"sv, "set_visible_on_all_workspaces"sv, "show"sv,
    "start_dragging"sv, "start_resize_dragging"sv, "toggle_maximize"sv, "unmaximize"sv,
    "unminimize"sv,
};

const std::array<PluginDescription, 9> kPlugins = {{
    {"app", kAppDefault, kAppFurther},
    {"event", kEventDefault, {}},
    {"image", kImageDefault, {}},
    {"menu", kMenuDefault, {}},
    {"path", kPathDefault, {}},
    {"resources", kResourcesDefault, {}},
    {"tray", kTrayDefault, {}},
    {"webview", kWebviewDefault, kWebviewFurther},
    {"window", kWindowDefault, kWindowFurther},
}};

// The members of manifest "core"'s default group, in their order.
constexpr std::array kCoreDefaultGroups = {
    "path"sv, "event"sv, "window"sv, "webview"sv, "app"sv,
    "image"sv, "resources"sv, "menu"sv, "tray"sv,
};

// The program's one capability.
constexpr std::array kCapabilityWindowLabels = {"main"sv, "velmo-dorvik-*"sv, "private-*"sv};

// A permission reference of the capability: a manifest and a permission or group in it.
struct PermissionRef {
  std::string manifest;
  std::string name;
};

// ---- Expansion ----------------------------------------------------------------------

std::string plugin_manifest_key(std::string_view group) {
  return std::string(kCoreManifestKey) + ":" + std::string(group);
}

// "allow-" / "deny-" + the command with every '_' turned into '-'.
std::string permission_id(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  id.reserve(prefix.size() + command.size());
  for (char c : command) id.push_back(c == '_' ? '-' : c);
  return id;
}

void add_command_permissions(PermissionManifest& manifest, std::string_view command) {
  for (bool allow : {true, false}) {
    Permission p;
    p.identifier = permission_id(allow ? "allow-" : "deny-", command);
    (allow ? p.allow : p.deny).emplace_back(command);
    std::string key = p.identifier;
    manifest.permissions.emplace(std::move(key), std::move(p));
  }
}

PermissionGroup default_group(std::vector<std::string> members) {
  return PermissionGroup{std::string(kDefaultGroup), std::string(), std::move(members)};
}

// The key a page calls a command by.
std::string command_key(std::string_view manifest, std::string_view command) {
  if (manifest == kAppManifestKey) return std::string(command);
  // "core:<group>" -> "plugin:<group>|<command>"
  std::string_view group = manifest.substr(kCoreManifestKey.size() + 1);
  return "plugin:" + std::string(group) + "|" + std::string(command);
}

// Collects the command keys a permission reference allows: a group reference expands into
// its members (which in "core" are references to other manifests' default groups).
void collect_allowed(const ManifestTable& manifests, const PermissionRef& ref,
                     std::set<std::string>& keys) {
  auto m = manifests.find(ref.manifest);
  if (m == manifests.end()) return;
  const PermissionManifest& manifest = m->second;
  if (ref.name == kDefaultGroup && manifest.default_group) {
    for (const std::string& member : manifest.default_group->members) {
      // "core:path:default" names another manifest's group; a bare id names a permission
      // of this manifest.
      std::string_view mv = member;
      auto colon = mv.rfind(':');
      if (colon != std::string_view::npos) {
        collect_allowed(manifests, {std::string(mv.substr(0, colon)), std::string(mv.substr(colon + 1))}, keys);
      } else {
        collect_allowed(manifests, {ref.manifest, member}, keys);
      }
    }
    return;
  }
  auto p = manifest.permissions.find(ref.name);
  if (p == manifest.permissions.end()) return;
  for (const std::string& command : p->second.allow) keys.insert(command_key(ref.manifest, command));
}

[[noreturn]] void fatal_stop(std::string_view what, std::string_view text, std::string_view why) {
  velmo::fatal_stop(std::string(what) + " \"" + std::string(text) + "\" does not compile", why);
}

std::vector<url::LabelPattern> compile_window_labels() {
  std::vector<url::LabelPattern> out;
  out.reserve(kCapabilityWindowLabels.size());
  for (std::string_view label : kCapabilityWindowLabels) {
    auto compiled = url::LabelPattern::compile(label);
    if (!compiled) fatal_stop("window-label pattern", label, compiled.error().message);
    out.push_back(std::move(compiled).value());
  }
  return out;
}

std::vector<OriginPattern> compile_origins() {
  const std::array<std::string, 3> texts = {
      "https://" + std::string(settings::kAppHost),
      "https://" + std::string(settings::kOtherHost),
      "https://*." + std::string(settings::kPlatformDomain),
  };
  std::vector<OriginPattern> out;
  for (const std::string& text : texts) out.push_back(detail::compile_origin_or_stop(text));
  return out;
}

}  // namespace

OriginPattern detail::compile_origin_or_stop(const std::string& text) {
  auto compiled = url::UrlPattern::compile(text);
  if (!compiled) fatal_stop("origin pattern", text, compiled.error().message);
  return OriginPattern{text, std::make_shared<const url::UrlPattern>(std::move(compiled).value())};
}

ManifestTable build_permission_manifests() {
  ManifestTable table;

  PermissionManifest app;
  for (std::string_view command : kAppCommands) add_command_permissions(app, command);
  table.emplace(kAppManifestKey, std::move(app));

  PermissionManifest core;
  std::vector<std::string> core_members;
  for (std::string_view group : kCoreDefaultGroups) {
    core_members.push_back(plugin_manifest_key(group) + ":" + std::string(kDefaultGroup));
  }
  core.default_group = default_group(std::move(core_members));
  table.emplace(kCoreManifestKey, std::move(core));

  for (const PluginDescription& plugin : kPlugins) {
    PermissionManifest manifest;
    std::vector<std::string> members;
    for (std::string_view command : plugin.default_commands) {
      add_command_permissions(manifest, command);
      members.push_back(permission_id("allow-", command));
    }
    for (std::string_view command : plugin.further_commands) add_command_permissions(manifest, command);
    manifest.default_group = default_group(std::move(members));
    table.emplace(plugin_manifest_key(plugin.group), std::move(manifest));
  }
  return table;
}

AccessControl build_access_control() {
  AccessControl acl;
  acl.manifests = build_permission_manifests();

  // The capability's permissions: core's default group and the program's twenty commands
  // by name. Only allow- permissions are granted, so denied_commands stays empty.
  std::vector<PermissionRef> granted;
  granted.push_back({std::string(kCoreManifestKey), std::string(kDefaultGroup)});
  for (std::string_view command : kAppCommands) {
    granted.push_back({std::string(kAppManifestKey), permission_id("allow-", command)});
  }
  std::set<std::string> keys;
  for (const PermissionRef& ref : granted) collect_allowed(acl.manifests, ref, keys);

  // Origins are compiled once and shared by every key's grants.
  const std::vector<OriginPattern> origins = compile_origins();
  for (const std::string& key : keys) {
    std::vector<CommandGrant> grants;
    grants.reserve(1 + origins.size());
    grants.push_back(CommandGrant{CallerContext::local(), compile_window_labels(), {}, std::nullopt});
    for (const OriginPattern& origin : origins) {
      grants.push_back(CommandGrant{CallerContext::remote(origin), compile_window_labels(), {}, std::nullopt});
    }
    acl.allowed_commands.emplace(key, std::move(grants));
  }
  acl.has_app_manifest = acl.manifests.count(kAppManifestKey) != 0;
  return acl;
}

}  // namespace velmo::config
