#include "main/window_commands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace velmo::shell {
namespace {

// Records each window operation; the ones named in `failing` fail with their own name.
struct FakeWindow {
  mutable std::vector<std::string> steps;
  std::set<std::string> failing;

  Result<void> step(std::string name) const {
    steps.push_back(name);
    if (failing.count(name)) return make_error(name + " failed");
    return Result<void>::success();
  }
  Result<void> set_fullscreen(bool on) const { return step(on ? "fullscreen" : "leave-fullscreen"); }
  Result<void> unmaximize() const { return step("unmaximize"); }
  Result<void> maximize() const { return step("maximize"); }
  Result<void> set_inner_size(double w, double h) const {
    return step("size " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
  }
  Result<void> center() const { return step("center"); }
  Result<void> close() const { return step("close"); }
  Result<void> show() const { return step("show"); }
  Result<void> set_focus() const { return step("focus"); }
  Result<void> set_decorations(bool on) const { return step(on ? "decorations on" : "decorations off"); }
};

TEST(WindowOp, NamesAreExact) {
  EXPECT_EQ(parse_window_op("size"), WindowOp::Size);
  EXPECT_EQ(parse_window_op("frameless"), WindowOp::Frameless);
  EXPECT_EQ(parse_window_op("fullscreen"), WindowOp::Fullscreen);
  for (const char* other : {"Size", "restore", "size ", "", "full"}) EXPECT_FALSE(parse_window_op(other)) << other;
}

TEST(WindowOp, StepsAndWhichFailuresAreReported) {
  const struct {
    WindowOp op;
    std::set<std::string> failing;
    std::vector<std::string> steps;
    const char* error;  // null: success
  } cases[] = {
      {WindowOp::Size, {}, {"leave-fullscreen", "unmaximize", "size 1280x800", "center"}, nullptr},
      {WindowOp::Size, {"leave-fullscreen", "unmaximize", "center"},
       {"leave-fullscreen", "unmaximize", "size 1280x800", "center"}, nullptr},
      // A failed resize is reported and the window is not centred.
      {WindowOp::Size, {"size 1280x800"}, {"leave-fullscreen", "unmaximize", "size 1280x800"}, "size 1280x800 failed"},
      {WindowOp::Close, {}, {"close"}, nullptr},
      {WindowOp::Close, {"close"}, {"close"}, "close failed"},
      {WindowOp::Front, {"show"}, {"show", "focus"}, nullptr},
      {WindowOp::Front, {"focus"}, {"show", "focus"}, "focus failed"},
      {WindowOp::Framed, {}, {"decorations on"}, nullptr},
      {WindowOp::Frameless, {"decorations off"}, {"decorations off"}, "decorations off failed"},
      {WindowOp::Maximize, {"maximize"}, {"maximize"}, "maximize failed"},
      {WindowOp::Fullscreen, {}, {"fullscreen"}, nullptr},
  };
  for (const auto& c : cases) {
    FakeWindow w;
    w.failing = c.failing;
    auto r = run_window_op(c.op, w, std::nullopt, std::nullopt);
    EXPECT_EQ(w.steps, c.steps) << static_cast<int>(c.op);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.error);
    } else {
      EXPECT_TRUE(r);
    }
  }
}

TEST(WindowSizes, DefaultsAndClampsPerSide) {
  using O = std::optional<double>;
  const struct {
    O w, h;
    InnerSize ctl, child;
  } cases[] = {
      {O(), O(), {1280, 800}, {1280, 800}},
      {O(100), O(100), {320, 240}, {480, 360}},
      {O(10000), O(5000), {7680, 4320}, {7680, 4320}},
      {O(1000), O(), {1000, 800}, {1000, 800}},  // each side defaults on its own
      {O(), O(700.5), {1280, 700.5}, {1280, 700.5}},
      {O(-5), O(0), {320, 240}, {480, 360}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window_ctl_size(c.w, c.h), c.ctl);
    EXPECT_EQ(child_window_size(c.w, c.h), c.child);
  }
}

TEST(ChildWindow, LabelIsSanitized) {
  using O = std::optional<std::string>;
  const struct {
    O label;
    const char* expect;
  } cases[] = {
      {O("a b/c"), "abc"},
      {O(std::string(60, 'x')), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
      {O("a!b" + std::string(50, '-')), "ab----------------------------------------------"},
      {O("!!! //"), "velmo-game"},
      {O(""), "velmo-game"},
      {O(), "velmo-game"},
      {O("main"), "main"},
      {O("velmo-dorvik-x"), "velmo-dorvik-x"},
      {O("\u0628\u0627\u0632\u06CC_1"), "_1"},  // non-ASCII letters are dropped whole
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_window_label(c.label), c.expect) << c.label.value_or("(none)");
}

TEST(ChildWindow, TitleDefaultsOnlyWhenAbsent) {
  EXPECT_EQ(default_child_title(std::nullopt), "\u0648\u0644\u0645\u0648");
  EXPECT_EQ(default_child_title(std::string()), "");
  EXPECT_EQ(default_child_title(std::string("Game")), "Game");
}

}  // namespace
}  // namespace velmo::shell
