// The engine's main-thread-only entries stop the process, with one line that names the entry,
// when another thread calls them; on the thread that made the engine they run. The check is
// on in the build that ships: nothing of it depends on NDEBUG.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "core.h"
#include "velmo/fatal.h"

namespace velmo::framework::detail {
namespace {

struct Entry {
  const char* name;
  std::function<void(Core&)> call;  // harmless on an engine without a loop or windows
};

void PrintTo(const Entry& entry, std::ostream* out) { *out << entry.name; }

const Entry kEntries[] = {
    {"find", [](Core& c) { (void)c.find(1); }},
    {"find_label", [](Core& c) { (void)c.find_label("main"); }},
    {"list_windows", [](Core& c) { (void)c.list_windows(); }},
    {"add_listener", [](Core& c) { c.add_listener(1, 1, "tick"); }},
    {"remove_listener", [](Core& c) { (void)c.remove_listener(1, 1); }},
    {"emit_main", [](Core& c) { c.emit_main(nullptr, "tick", "null"); }},
    {"build_window", [](Core& c) { (void)c.build_window(WindowBuilder::Settings{}); }},
    {"run", [](Core& c) { (void)c.run(); }},
};

class MainThreadCheck : public testing::TestWithParam<Entry> {
 protected:
  // A death case with threads re-runs the test in a fresh process rather than forking this one.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  std::shared_ptr<Core> core_ = std::make_shared<Core>(AppContext{}, AppOptions{});
};

TEST_P(MainThreadCheck, RunsOnTheThreadThatMadeTheEngine) {
  GetParam().call(*core_);
  SUCCEED();
}

TEST_P(MainThreadCheck, StopsTheProcessOnAnyOtherThread) {
  const Entry& entry = GetParam();
  EXPECT_EXIT(std::thread([&] { entry.call(*core_); }).join(), testing::ExitedWithCode(kFatalStopStatus),
              std::string("main-thread-only code ran on another thread: ") + entry.name + "\n");
}

INSTANTIATE_TEST_SUITE_P(Entries, MainThreadCheck, testing::ValuesIn(kEntries),
                         [](const testing::TestParamInfo<Entry>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmo::framework::detail
