/*
 * Carries two page commands over to windows: arguments are decoded one after another, and the
 * first that fails rejects the call before a window is changed. Small pure helpers then turn the
 * loose page values into a known operation, a clamped size and a restricted label. Opening a
 * window further depends on the built-in panel address, which the requested address is compared
 * with before a label is looked up or a window is built.
 */
#include "main/window_commands.h"

#include <array>

#include "main/page_scripts.h"
#include "panel/own_page.h"
#include "panel/panel_url.h"
#include "velmo/url/url.h"

namespace velmo::shell {
namespace {

// The argument order settles NaN: std::max(lo, NaN) compares lo < NaN, which is false, and gives
// lo. A NaN width for "size" thus becomes 320.
double clamp(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }

// Written-out ranges do not depend on the locale and are defined for negative char values, which
// std::isalnum does not accept.
bool label_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::optional<WindowOp> parse_window_op(std::string_view op) {
  static constexpr std::array<std::pair<std::string_view, WindowOp>, 7> kOps{{
      {"size", WindowOp::Size},
      {"close", WindowOp::Close},
      {"front", WindowOp::Front},
      {"framed", WindowOp::Framed},
      {"frameless", WindowOp::Frameless},
      {"maximize", WindowOp::Maximize},
      {"fullscreen", WindowOp::Fullscreen},
  }};
  for (const auto& [name, value] : kOps)
    if (name == op) return value;
  return std::nullopt;
}

// Example: width 100 without a height gives 320 by 800.
InnerSize window_ctl_size(std::optional<double> width, std::optional<double> height) {
  return {clamp(width.value_or(1280), 320, 7680), clamp(height.value_or(800), 240, 4320)};
}

InnerSize child_window_size(std::optional<double> width, std::optional<double> height) {
  return {clamp(width.value_or(1280), 480, 7680), clamp(height.value_or(800), 360, 4320)};
}

// Example: "my game!" becomes "mygame". Different labels can reduce to the same one and then name
// the same window.
std::string sanitize_window_label(const std::optional<std::string>& label) {
  const std::string_view source =
      label && !label->empty() ? std::string_view(*label) : std::string_view(kDefaultChildLabel);
  std::string kept;
  // Bytes of a multi-byte character are never ASCII, so a byte walk drops whole characters.
  for (char c : source) {
    // Counts kept characters, not read ones, so dropped characters do not use up the limit.
    if (kept.size() == kChildLabelMax) break;
    if (label_char(c)) kept.push_back(c);
  }
  return kept.empty() ? std::string(kDefaultChildLabel) : kept;
}

std::string default_child_title(std::optional<std::string> title) {
  return title ? std::move(*title) : std::string(kDefaultChildTitle);
}

void velmo_window_ctl(framework::Call call) {
  auto window = framework::arg_window(call);
  if (!window) return call.reject(window.error().message);
  auto op = framework::arg_text(call, "op");
  if (!op) return call.reject(op.error().message);
  auto width = framework::arg_opt_f64(call, "width");
  if (!width) return call.reject(width.error().message);
  auto height = framework::arg_opt_f64(call, "height");
  if (!height) return call.reject(height.error().message);

  // Looked up after the sizes are decoded: a bad width is reported even when op is unknown too.
  const auto which = parse_window_op(*op);
  if (!which) return call.reject("velmo_window_ctl: unknown op");
  auto done = run_window_op(*which, *window, *width, *height);
  if (!done) return call.reject(done.error().message);
  call.resolve(nullptr);
}

void velmo_open_window(framework::Call call) {
  auto app = framework::arg_app(call);
  if (!app) return call.reject(app.error().message);
  auto address = framework::arg_text(call, "url");
  if (!address) return call.reject(address.error().message);
  auto width = framework::arg_opt_f64(call, "width");
  if (!width) return call.reject(width.error().message);
  auto height = framework::arg_opt_f64(call, "height");
  if (!height) return call.reject(height.error().message);
  auto label_arg = framework::arg_opt_text(call, "label");
  if (!label_arg) return call.reject(label_arg.error().message);
  auto title = framework::arg_opt_text(call, "title");
  if (!title) return call.reject(title.error().message);

  const url::Url* builtin = builtin_panel_url();
  if (!builtin) return call.reject("velmo_open_window: no panel address");
  const auto target = url::Url::parse(*address);
  if (!target) return call.reject("velmo_open_window: bad address");
  // Stands before the label lookup, so a foreign address is refused even when a window with that
  // label is already open.
  if (!same_panel_host(*builtin, *target)) return call.reject("velmo_open_window: foreign host refused");

  const std::string label = sanitize_window_label(*label_arg);
  // An open window keeps its page, size and title; the new values are dropped, and the call
  // resolves even if showing or focusing fails.
  if (auto open = app->window(label)) {
    (void)open->show();
    (void)open->set_focus();
    return call.resolve(nullptr);
  }

  const InnerSize size = child_window_size(*width, *height);
  auto built = framework::WindowBuilder(*app, label, target->href())
                   .title(default_child_title(std::move(*title)))
                   .inner_size(size.width, size.height)
                   .focused(true)
                   .initialization_script(child_init_script())
                   .build();
  if (!built) return call.reject(built.error().message);
  (void)built->set_focus();
  call.resolve(nullptr);
}

}  // namespace velmo::shell
