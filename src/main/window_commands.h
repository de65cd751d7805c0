// The window commands: velmo_window_ctl changes the calling window; velmo_open_window opens
// a further window on the panel's own host or brings an open one of the same label forward.
// Both bodies run as runtime tasks (never on the main thread); the framework's window
// handles carry each operation over to the main thread.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "velmo/framework/call.h"
#include "velmo/result.h"

namespace velmo::shell {

inline constexpr char kDefaultChildLabel[] = "velmo-game";
inline constexpr std::size_t kChildLabelMax = 48;
inline constexpr char kDefaultChildTitle[] = "\u0648\u0644\u0645\u0648";  // "ولمو"

enum class WindowOp { Size, Close, Front, Framed, Frameless, Maximize, Fullscreen };

// Exact, case-sensitive; none for any other text.
std::optional<WindowOp> parse_window_op(std::string_view op);

struct InnerSize {
  double width;
  double height;
  bool operator==(const InnerSize&) const = default;
};

// "size": each side defaults on its own to 1280 by 800, clamped to 320..7680 by 240..4320.
InnerSize window_ctl_size(std::optional<double> width, std::optional<double> height);
// A new window: the same defaults, clamped to 480..7680 by 360..4320.
InnerSize child_window_size(std::optional<double> width, std::optional<double> height);

// Letters, digits, "_" and "-" kept in order, at most kChildLabelMax of them; an absent or
// empty label, or one with nothing kept, gives kDefaultChildLabel.
std::string sanitize_window_label(const std::optional<std::string>& label);
// The title itself (an empty one too), else kDefaultChildTitle.
std::string default_child_title(std::optional<std::string> title);

// Runs op's steps on window: W has the framework Window's operations. Ignored steps leave
// no trace; the first reported failure is the result and ends the steps.
template <class W>
Result<void> run_window_op(WindowOp op, const W& window, std::optional<double> width,
                           std::optional<double> height) {
  switch (op) {
    case WindowOp::Size: {
      (void)window.set_fullscreen(false);
      (void)window.unmaximize();
      const InnerSize size = window_ctl_size(width, height);
      auto sized = window.set_inner_size(size.width, size.height);
      if (!sized) return sized;
      (void)window.center();
      return Result<void>::success();
    }
    case WindowOp::Close:
      return window.close();
    case WindowOp::Front:
      (void)window.show();
      return window.set_focus();
    case WindowOp::Framed:
      return window.set_decorations(true);
    case WindowOp::Frameless:
      return window.set_decorations(false);
    case WindowOp::Maximize:
      return window.maximize();
    case WindowOp::Fullscreen:
      return window.set_fullscreen(true);
  }
  return Result<void>::success();
}

// The command bodies. Each owns the call and sends its one reply on every path. Thread: a
// runtime worker (they wait for the main thread, so never call them on it).
void velmo_window_ctl(framework::Call call);
void velmo_open_window(framework::Call call);

}  // namespace velmo::shell
