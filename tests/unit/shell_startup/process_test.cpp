/*
 * Checks three ways of running a child: run_and_capture collects both output streams, run_and_wait
 * shares the parent's streams and gives the exit status, and spawn_detached returns without
 * waiting. The children are small sh scripts whose output, files or /proc entries show what became
 * of them. A detached child's effects are polled with wait_for; where it reports through a file,
 * it writes under a .tmp name and renames it, so the file appears only when complete.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "velmo/process/process.h"

namespace {

namespace fs = std::filesystem;
using velmo::process::run_and_capture;
using velmo::process::run_and_wait;
using velmo::process::spawn_detached;

// A fresh folder for one test, removed with its contents when the scope ends, also when a failed
// ASSERT leaves the test early.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "velmo-proc-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A file that cannot be opened reads as empty text.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Asks up to 500 times with 10 ms between, so it gives up after about five seconds; a slow machine
// costs time but not a wrong result until then.
bool wait_for(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Runs fn with our standard output going to file.
bool with_stdout_to(const fs::path& file, const std::function<void()>& fn) {
  // The duplicate is what lets standard output be put back afterwards. dup2 replaces descriptor 1
  // itself, so children started by fn inherit the file there; the close-on-exec flag stays on fd
  // alone, as the copy made by dup2 does not carry it.
  const int saved = dup(1);
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (saved < 0 || fd < 0 || dup2(fd, 1) != 1) return false;
  fn();
  dup2(saved, 1);
  close(saved);
  close(fd);
  return true;
}

TEST(RunAndCapture, KeepsTheTwoStreamsAndTheExitStatusApart) {
  const auto r = run_and_capture("sh", {"-c", "printf 'to out'; printf 'to err' >&2; exit 3"});
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->out, "to out");
  EXPECT_EQ(r->err, "to err");
  EXPECT_EQ(r->exit_status, 3);
}

TEST(RunAndCapture, ReadsBothFullPipesWithoutBlocking) {
  // Far more than a pipe holds on either stream: reading one to its end first would hang.
  const auto r = run_and_capture("sh", {"-c", "head -c 3000000 /dev/zero >&2; head -c 2000000 /dev/zero; echo x >&2"});
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->out.size(), 2000000u);
  // 3000000 zero bytes plus the x and newline of the last echo. The sizes also show that zero
  // bytes do not cut the captured text short.
  EXPECT_EQ(r->err.size(), 3000002u);
  EXPECT_EQ(r->exit_status, 0);
}

TEST(RunAndCapture, StandardInputIsEmpty) {
  // cat ends only at end of file, so a child that shared an open terminal or pipe as its input
  // would hang here instead of counting 0 bytes.
  const auto r = run_and_capture("sh", {"-c", "n=$(cat | wc -c); echo \"read $n\""});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "read 0\n");
}

TEST(RunAndCapture, ProgramIsFoundOnPathAndAMissingOneFails) {
  TempDir dir;
  const fs::path tool = dir.path() / "velmo-fake-tool";
  std::ofstream(tool) << "#!/bin/sh\necho \"fake $1 $2\"\n";
  fs::permissions(tool, fs::perms::owner_all);
  const std::string path = dir.path().string() + ":" + std::getenv("PATH");
  ASSERT_EQ(setenv("PATH", path.c_str(), 1), 0);

  // The argument with a space must arrive as one. Had it been split, $2 would be b and the output
  // "fake a b".
  const auto r = run_and_capture("velmo-fake-tool", {"a b", "c"});
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->out, "fake a b c\n");

  // A program that is not found is an error result, not an exit status such as the 127 a shell
  // would give.
  const auto missing = run_and_capture("velmo-no-such-tool", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(missing.error().message.empty());
}

TEST(RunAndCapture, SignalEndIsNoExitCode) {
  // $$ is the shell itself, so it dies before it can exit. -1 cannot be mistaken for a real exit
  // code, as those run from 0 to 255.
  const auto r = run_and_capture("sh", {"-c", "kill -9 $$"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->exit_status, -1);
}

TEST(ChildProcesses, InheritNoExtraDescriptor) {
  const int fd = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  // Descriptors 0 to 2 are the standard streams, which a child does have, so the probe needs a
  // number above them.
  ASSERT_GE(fd, 3);
  const std::string probe = "[ -e /proc/self/fd/" + std::to_string(fd) + " ] && echo open || echo closed";
  const auto r = run_and_capture("sh", {"-c", probe});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "closed\n");

  TempDir dir;
  const fs::path out = dir.path() / "fd";
  ASSERT_TRUE(spawn_detached("sh", {"-c", probe + " > " + out.string() + ".tmp; mv " + out.string() + ".tmp " + out.string()}, false).ok());
  ASSERT_TRUE(wait_for([&] { return fs::exists(out); }));
  EXPECT_EQ(slurp(out), "closed\n");

  const fs::path waited = dir.path() / "waited";
  // The call returns only after the child has ended, so the file can be read at once, without
  // renaming or polling.
  const auto w = run_and_wait("sh", {"-c", probe + " > " + waited.string()});
  ASSERT_TRUE(w.ok()) << w.error().message;
  EXPECT_EQ(slurp(waited), "closed\n");
  close(fd);
}

TEST(RunAndWait, SharesOurStandardStreamsAndGivesTheExitStatus) {
  TempDir dir;
  const fs::path out = dir.path() / "stdout";
  // The result is made inside the lambda, hence the optional. In **r below, the first star opens
  // the optional and the second the Result.
  std::optional<velmo::Result<int>> r;
  // The sleep makes the child write late: if the call returned early, the file would still be
  // empty when it is read.
  ASSERT_TRUE(with_stdout_to(out, [&] { r = run_and_wait("sh", {"-c", "sleep 0.2; echo waited; exit 4"}); }));
  ASSERT_TRUE(r->ok()) << r->error().message;
  EXPECT_EQ(**r, 4);
  EXPECT_EQ(slurp(out), "waited\n") << "the child had ended when the call returned";
  EXPECT_EQ(*run_and_wait("sh", {"-c", "kill -9 $$"}), -1);
  EXPECT_FALSE(run_and_wait("velmo-no-such-tool", {}).ok());
}

TEST(SpawnDetached, ReturnsAtOnceAndTheChildIsReaped) {
  TempDir dir;
  const fs::path go = dir.path() / "go", pid_file = dir.path() / "pid";
  // The child waits for a file that the test makes only after spawn_detached returned:
  // a spawn that waited for its child would never get there.
  ASSERT_TRUE(spawn_detached("sh", {"-c", "while [ ! -e " + go.string() + " ]; do sleep 0.02; done; echo $$ > " +
                                              pid_file.string() + ".tmp; mv " + pid_file.string() + ".tmp " +
                                              pid_file.string()},
                             false)
                  .ok());
  // Making this file releases the child from its loop; only then does it report its pid.
  std::ofstream(go).put('\n');
  ASSERT_TRUE(wait_for([&] { return fs::exists(pid_file); }));
  // The newline from echo must go because the pid becomes part of a /proc path. A zombie keeps its
  // /proc entry until it is waited for, so the entry's disappearance proves the reaping.
  const std::string pid = slurp(pid_file).substr(0, slurp(pid_file).find('\n'));
  // Once it has ended nothing of it stays behind, not even a zombie.
  EXPECT_TRUE(wait_for([&] { return !fs::exists("/proc/" + pid); })) << "child " << pid << " was not reaped";
}

TEST(SpawnDetached, InheritedStdioReachesOurStandardOutput) {
  TempDir dir;
  const fs::path out = dir.path() / "stdout";
  velmo::Result<void> inherited, silenced;
  // Both children start while descriptor 1 is the file. The first keeps its copy after ours is
  // restored, so its line may arrive later and is polled for.
  ASSERT_TRUE(with_stdout_to(out, [&] {
    inherited = spawn_detached("sh", {"-c", "echo inherited"}, true);
    silenced = spawn_detached("sh", {"-c", "echo silenced"}, false);
  }));
  ASSERT_TRUE(inherited.ok());
  ASSERT_TRUE(silenced.ok());
  EXPECT_TRUE(wait_for([&] { return slurp(out) == "inherited\n"; })) << slurp(out);
  // Nothing can be polled to prove that a line never comes, so a wrong one gets another 200 ms to
  // turn up before the last look.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(slurp(out), "inherited\n");
}

TEST(SpawnDetached, MissingProgramFails) {
  // Though the call does not wait for the child to end, a failed start must still come back to the
  // caller.
  EXPECT_FALSE(spawn_detached("velmo-no-such-tool", {}, false).ok());
}

}  // namespace
