// The device lock with real files, real processes and threads.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lock_contention.h"
#include "temp_dir.h"
#include "velmo/signin/signin_env.h"

using namespace velmo::signin;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// posix_spawn takes the environment as an argument; passing this one gives helpers the same
// variables as the test.
extern char** environ;

namespace {

// A lock file that nobody holds, last written `age` ago (negative: in the future).
void plant_lock_file(const std::filesystem::path& dir, std::chrono::milliseconds age) {
  const auto path = dir / DEVICE_LOCK_FILE;
  // The stream must be closed before the times are set, since a later flush would move the last
  // write back to now.
  std::ofstream(path) << "999999\n";
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Counting in whole nanoseconds avoids borrowing between the two fields. At 100.2 s with an age
  // of 500 ms this gives 99,700,000,000 ns, split below into 99 s and 700,000,000 ns.
  const auto ns = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec -
                  std::chrono::duration_cast<std::chrono::nanoseconds>(age).count();
  // The first entry is the access time and the second the last write.
  const timespec t[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
}

// A file that cannot be opened reads as empty, so a match with non-empty text also shows that the
// file is there.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Measured on the steady clock, so a change of the system time cannot bend the limits the tests
// check.
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A lock_helper child; its stdout is a pipe.
struct Child {
  // Above zero while there is a child to kill and reap; -1 after wait(), after a move or when the
  // spawn failed.
  pid_t pid = -1;
  int out = -1;

  Child() = default;
  // The source is left with -1, so its destructor does not kill the child that now belongs to the
  // new object. Vectors of children rely on this when they grow.
  Child(Child&& o) noexcept : pid(std::exchange(o.pid, -1)), out(std::exchange(o.out, -1)) {}
  // The child held so far is killed and reaped first, which lets the stress test replace a dead
  // helper by plain assignment.
  Child& operator=(Child&& o) noexcept {
    stop();
    pid = std::exchange(o.pid, -1);
    out = std::exchange(o.out, -1);
    return *this;
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  static Child spawn(const std::vector<std::string>& args) {
    Child c;
    int fds[2];
    if (::pipe(fds) != 0) return c;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The actions run in the child in the order they were added: its stdout becomes the write end,
    // then its copy of the read end is closed.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    // The pointers lead into args and LOCK_HELPER, which outlive the call; the list must end with
    // a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(LOCK_HELPER));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The result is an error number, and the pid is not reliable after a failure, so it is reset
    // to keep stop() from signalling an unrelated process.
    if (posix_spawn(&c.pid, LOCK_HELPER, &fa, nullptr, argv.data(), environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    // With the parent's write end closed, line() reaches end of file when the child exits without
    // printing.
    c.out = fds[0];
    return c;
  }
  // Blocks until the child printed a line (or closed its output).
  std::string line() const {
    // Reading one byte at a time leaves whatever follows the newline in the pipe. The newline
    // itself is not returned.
    std::string s;
    char ch;
    while (::read(out, &ch, 1) == 1 && ch != '\n') s.push_back(ch);
    return s;
  }
  // Gives the exit code, or -1 when a signal ended the child, so a killed helper cannot pass for a
  // clean exit.
  int wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out);
    // A reaped pid may be reused by the system, so the destructor must not find it here.
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Does nothing once the child has been waited for. The wait after the kill reaps the child and
  // returns only when it is really gone.
  void stop() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      wait();
    }
  }
  ~Child() { stop(); }
};

// Polls until pred() holds; false when `limit` passed first.
template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit) {
  // The condition is tested before the deadline, so it is checked at least once even with a limit
  // of zero.
  const auto until = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(200us);
  }
  return true;
}

// A board for helpers in `tmp`, and the lock folder beside it.
struct BoardFixture {
  // The order of the members matters: both paths are built from tmp, and board maps file. The
  // destructor unmaps the board before tmp goes.
  velmo_test::TempDir tmp;
  std::filesystem::path dir = tmp.path() / "signin";
  std::filesystem::path file = tmp.path() / "board";
  // Null when the file could not be made or mapped, so a test checks it before use.
  velmo_test::LockBoard* board = velmo_test::map_board(file, true);
  ~BoardFixture() {
    if (board) ::munmap(board, sizeof(velmo_test::LockBoard));
  }
};

}  // namespace

TEST(DeviceLock, FreeLockIsTakenAtOnceInAPrivateNewFolder) {
  velmo_test::TempDir tmp;
  const auto dir = tmp.path() / "a" / "b";
  const auto start = Clock::now();
  auto lock = acquire_device_lock(dir, LOCK_WAIT);
  ASSERT_TRUE(lock.ok());
  EXPECT_LT(seconds_since(start), 0.5);
  EXPECT_TRUE(lock->held());
  EXPECT_EQ(lock->path(), dir / DEVICE_LOCK_FILE);
  EXPECT_EQ(read_file(dir / DEVICE_LOCK_FILE), std::to_string(::getpid()) + "\n");
  // The missing parent has to be as private as the folder itself.
  for (const auto& d : {tmp.path() / "a", dir}) {
    struct stat st {};
    ASSERT_EQ(::stat(d.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
  }
  lock->release();
  EXPECT_FALSE(lock->held());
  EXPECT_FALSE(std::filesystem::exists(dir / DEVICE_LOCK_FILE));
}

TEST(DeviceLock, LiveLockTimesOutAfterTheWait) {
  velmo_test::TempDir tmp;
  // About 5 s old at the start and 8 s at the end of the wait, so the file stays below the 20 s
  // limit throughout and must be left as planted.
  plant_lock_file(tmp.path(), 5s);
  const auto start = Clock::now();
  auto lock = acquire_device_lock(tmp.path(), LOCK_WAIT);
  const double took = seconds_since(start);
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(lock.error().kind, static_cast<int>(LockError::TimedOut));
  EXPECT_GE(took, 3.0);
  EXPECT_LT(took, 3.5);
  EXPECT_EQ(read_file(tmp.path() / DEVICE_LOCK_FILE), "999999\n");
}

TEST(DeviceLock, ZeroWaitMakesOneAttempt) {
  velmo_test::TempDir tmp;
  // Too fresh to break, so the single attempt has to fail, and without sleeping first.
  plant_lock_file(tmp.path(), 1s);
  const auto start = Clock::now();
  auto lock = acquire_device_lock(tmp.path(), 0ms);
  EXPECT_LT(seconds_since(start), 0.03);
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(lock.error().kind, static_cast<int>(LockError::TimedOut));
}

TEST(DeviceLock, StaleLockIsBrokenWithoutAPause) {
  velmo_test::TempDir tmp;
  plant_lock_file(tmp.path(), 21s);
  // With no wait at all, only a break without a pause can succeed.
  auto lock = acquire_device_lock(tmp.path(), 0ms);
  ASSERT_TRUE(lock.ok());
  // This process's pid in place of the planted text shows that the file was replaced.
  EXPECT_EQ(read_file(tmp.path() / DEVICE_LOCK_FILE), std::to_string(::getpid()) + "\n");
}

TEST(DeviceLock, LockIsBrokenOnceItAgesPastTwentySeconds) {
  velmo_test::TempDir tmp;
  // One second short of the limit: the waiter must look at the age again on later tries and get in
  // after about 1 s, well before its 3 s run out.
  plant_lock_file(tmp.path(), 19s);
  const auto start = Clock::now();
  auto lock = acquire_device_lock(tmp.path(), LOCK_WAIT);
  const double took = seconds_since(start);
  ASSERT_TRUE(lock.ok());
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 1.5);
}

TEST(DeviceLock, FutureLastWriteIsNeverBroken) {
  velmo_test::TempDir tmp;
  // The last write lies 60 s ahead, so the age is negative. Taking its size without the sign would
  // make it look stale.
  plant_lock_file(tmp.path(), -60s);
  auto lock = acquire_device_lock(tmp.path(), 500ms);
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(lock.error().kind, static_cast<int>(LockError::TimedOut));
  EXPECT_TRUE(std::filesystem::exists(tmp.path() / DEVICE_LOCK_FILE));
}

TEST(DeviceLock, UncreatableFolderIsIoAtOnce) {
  velmo_test::TempDir tmp;
  // A regular file stands where a parent folder is needed, so the folder cannot be made and
  // waiting would not help.
  std::ofstream(tmp.path() / "file") << "x";
  const auto start = Clock::now();
  auto lock = acquire_device_lock(tmp.path() / "file" / "sub", LOCK_WAIT);
  EXPECT_LT(seconds_since(start), 0.1);
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(lock.error().kind, static_cast<int>(LockError::Io));
}

// Another user's folder at our folder's name, or a link to one, could hold their links
// under our file names, or their markers.
TEST(DeviceLock, AnotherUsersFolderIsIoAndNothingIsWrittenOrRead) {
  velmo_test::TempDir tmp;
  const auto theirs = tmp.path() / "theirs";
  std::filesystem::create_directory(theirs);
  std::filesystem::create_directory_symlink(theirs, tmp.path() / "link");
  // Giving a folder away usually needs root, so the test is skipped for ordinary users.
  if (::chown(theirs.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs to give a folder away";
  // The same folder is tried directly and through the link; neither way may leave a file in it.
  for (const auto& dir : {theirs, tmp.path() / "link"}) {
    auto lock = acquire_device_lock(dir, 0ms);
    ASSERT_FALSE(lock.ok()) << dir;
    EXPECT_EQ(lock.error().kind, static_cast<int>(LockError::Io));
  }
  EXPECT_TRUE(std::filesystem::is_empty(theirs));
  // Nor is their marker believed.
  std::ofstream(theirs / SIGNED_OUT_AT_FILE) << "4102444800000\n";
  EXPECT_EQ(read_signed_out_at(theirs), 0);
  EXPECT_EQ(read_signed_out_at(tmp.path() / "link"), 0);
}

TEST(DeviceLock, ReleaseIsOnceAndSparesAnotherHoldersFile) {
  velmo_test::TempDir tmp;
  auto first = acquire_device_lock(tmp.path(), LOCK_WAIT);
  ASSERT_TRUE(first.ok());
  // Someone breaks our file and a second holder of this same process takes the lock.
  std::filesystem::remove(tmp.path() / DEVICE_LOCK_FILE);
  // The name is free again, so no wait is needed.
  auto second = acquire_device_lock(tmp.path(), 0ms);
  ASSERT_TRUE(second.ok());
  // Both holders wrote the same pid, so the text of the file cannot tell release() whose it is.
  first->release();
  EXPECT_FALSE(first->held());
  EXPECT_TRUE(std::filesystem::exists(tmp.path() / DEVICE_LOCK_FILE));
  // A second release has nothing left to give up and must not touch the other holder's file.
  first->release();
  EXPECT_TRUE(std::filesystem::exists(tmp.path() / DEVICE_LOCK_FILE));
  {
    // The file disappears when this object leaves its scope, which shows that ownership moved with
    // it and that destruction releases the lock.
    DeviceLock moved = std::move(second).value();
    EXPECT_TRUE(moved.held());
  }
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / DEVICE_LOCK_FILE));
}

TEST(DeviceLock, WaiterTakesALockReleasedByAnotherProcess) {
  velmo_test::TempDir tmp;
  Child holder = Child::spawn({"hold", tmp.path().string(), "400"});
  // Waiting for this line makes sure the child has the lock before the clock starts.
  ASSERT_EQ(holder.line(), "held");
  const auto start = Clock::now();
  auto lock = acquire_device_lock(tmp.path(), LOCK_WAIT);
  ASSERT_TRUE(lock.ok());
  // The child's 400 ms began a little before the clock did, so the lower bound leaves room for
  // that.
  EXPECT_GE(seconds_since(start), 0.2);
  EXPECT_EQ(holder.wait(), 0);
}

TEST(DeviceLock, HolderPastTwentySecondsIsNotBroken) {
  velmo_test::TempDir tmp;
  // Long enough to cover the 21 s sleep and the wait of about 3 s, some 24 s in all, so the holder
  // is alive during the whole attempt.
  Child holder = Child::spawn({"hold", tmp.path().string(), "26000"});
  ASSERT_EQ(holder.line(), "held");
  std::this_thread::sleep_for(21s);
  auto lock = acquire_device_lock(tmp.path(), LOCK_WAIT);
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(lock.error().kind, static_cast<int>(LockError::TimedOut));
  EXPECT_EQ(holder.wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / DEVICE_LOCK_FILE));
}

// Threads of one process compete beside separate processes because a lock that tells only
// processes apart would let two threads in. In all there are 4 x 8 + 3 x 8 = 56 turns.
TEST(DeviceLock, ProcessesAndThreadsNeverHoldItTogether) {
  velmo_test::TempDir tmp;
  constexpr int kRounds = 8;
  std::vector<Child> procs;
  procs.reserve(4);
  for (int i = 0; i < 4; ++i) procs.push_back(Child::spawn({"contend", tmp.path().string(), std::to_string(kRounds)}));
  std::vector<std::future<bool>> threads;
  for (int i = 0; i < 3; ++i)
    threads.push_back(std::async(std::launch::async, [&] { return velmo_test::contend(tmp.path(), kRounds); }));
  for (auto& t : threads) EXPECT_TRUE(t.get());
  // A helper exits with 3 when it failed to get the lock or found another holder inside.
  for (auto& p : procs) EXPECT_EQ(p.wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / DEVICE_LOCK_FILE));
}

// Several waiters that find the same stale file at the same moment: one of them may
// break it, and only one may hold the lock afterwards.
TEST(DeviceLock, WaitersBreakingOneStaleFileNeverHoldItTogether) {
  BoardFixture f;
  ASSERT_NE(f.board, nullptr);
  // The folder must exist before the first stale file is planted, as plant_lock_file does not
  // create it.
  ASSERT_EQ(::mkdir(f.dir.c_str(), 0700), 0);
  constexpr int kProcs = 8;
  constexpr int kRounds = 300;
  std::vector<Child> procs;
  for (int i = 0; i < kProcs; ++i)
    procs.push_back(Child::spawn({"burst", f.dir.string(), f.file.string(), std::to_string(kRounds)}));
  // Counting starts at 1 because the helpers take 0 as the value they have already seen.
  for (std::uint32_t r = 1; r <= kRounds; ++r) {
    plant_lock_file(f.dir, 21s);
    // The stale file is in place before go rises. The value is stored before the wake, so a helper
    // that is not asleep yet sees the change and does not miss the round.
    f.board->go = r;
    velmo_test::wake_all(f.board->go);
    // The count runs on over the rounds, so round 3 waits for 3 x 8 = 24. Waiting for all attempts
    // keeps a late one from meeting the next round's file.
    ASSERT_TRUE(wait_until([&] { return f.board->finished == r * kProcs; }, 10s)) << "round " << r;
    ASSERT_FALSE(std::filesystem::exists(f.dir / DEVICE_LOCK_FILE)) << "round " << r;
  }
  for (auto& p : procs) EXPECT_EQ(p.wait(), 0);
  EXPECT_EQ(f.board->overlaps, 0u) << "of " << f.board->entries << " entries";
  EXPECT_EQ(f.board->most_inside, 1);
  // One entry per round is the minimum; a helper that tries after the first holder has left may
  // get in as well.
  EXPECT_GE(f.board->entries, static_cast<std::uint64_t>(kRounds));
  EXPECT_EQ(f.board->errors, 0u);
}

// Processes of several threads take the lock in a loop while holders are killed inside
// it. Each killed holder's file must stay until it is more than 20 s old (aged here
// through a descriptor of that very file), then be broken, with several waiters
// released onto it at the same moment.
TEST(DeviceLockStress, KilledHoldersAreBrokenAndNoTwoEverHoldIt) {
  BoardFixture f;
  ASSERT_NE(f.board, nullptr);
  constexpr int kProcs = 5;
  constexpr int kThreads = 3;  // looping, and as many more released at each break
  const auto run_for = 12s;
  auto spawn = [&] { return Child::spawn({"stress", f.dir.string(), f.file.string(), std::to_string(kThreads)}); };
  std::vector<Child> procs;
  for (int i = 0; i < kProcs; ++i) procs.push_back(spawn());
  velmo_test::LockBoard& b = *f.board;
  int killed = 0;
  const auto start = Clock::now();
  while (Clock::now() - start < run_for) {
    std::this_thread::sleep_for(150ms);
    // Cleared before the request is made; the other order could wipe out the pid of a holder that
    // answered at once.
    b.victim_pid = 0;
    b.kill_wanted = 1;
    ASSERT_TRUE(wait_until([&] { return b.victim_pid != 0; }, 10s)) << "no holder after " << killed << " kills";
    const pid_t victim = b.victim_pid;
    auto it = std::find_if(procs.begin(), procs.end(), [&](const Child& c) { return c.pid == victim; });
    ASSERT_NE(it, procs.end());
    // Read while the victim sits inside with the lock, so the number must stand still until its
    // file is broken.
    const std::uint64_t entries = b.entries;
    it->stop();
    ++killed;
    // A killed process cannot lower the counter itself. Left at 1, the next entry would make it 2
    // and count as an overlap.
    b.leave();  // the dead holder's place
    // While fresh, the dead holder's file is nobody's to break.
    std::this_thread::sleep_for(3 * LOCK_RETRY_INTERVAL);
    ASSERT_EQ(b.entries, entries) << "a fresh lock file was broken";
    const auto path = f.dir / DEVICE_LOCK_FILE;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(fd, 0) << "the killed holder's lock file is gone";
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    // The same inode shows that this is the victim's own file and not a new one under the same
    // name.
    ASSERT_EQ(st.st_ino, b.victim_ino.load());
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Only the seconds are moved back, so the nanoseconds stay in their valid range.
    const timespec aged[2] = {{now.tv_sec - 21, now.tv_nsec}, {now.tv_sec - 21, now.tv_nsec}};
    ASSERT_EQ(::futimens(fd, aged), 0);
    ::close(fd);
    // The file is aged before the waiters are released, or their single attempts would find it
    // fresh and fail.
    b.go.fetch_add(1);
    velmo_test::wake_all(b.go);
    ASSERT_TRUE(wait_until([&] { return b.entries > entries; }, 2s)) << "the stale file was not broken";
    *it = spawn();
  }
  const std::uint64_t rounds = b.entries;
  // These helpers loop until killed, so there is no exit code to check; the board holds the
  // result.
  for (auto& p : procs) p.stop();
  EXPECT_EQ(b.overlaps, 0u) << "of " << rounds << " entries";
  EXPECT_EQ(b.most_inside, 1);
  EXPECT_EQ(b.errors, 0u);
  // Guards against a run that proves little: with 50 kills there must be more than 500 entries.
  EXPECT_GT(rounds, static_cast<std::uint64_t>(killed) * 10);
  // The replacement starts after the break, so four helpers with three waiting threads each make
  // 12 waiters.
  std::printf("device lock stress: %llu holders inside, %d killed holding, %d stale files broken, %d processes of %d "
              "looping threads, %d waiters released at each break\n",
              static_cast<unsigned long long>(rounds), killed, killed, kProcs, kThreads, (kProcs - 1) * kThreads);
  RecordProperty("entries", static_cast<int>(rounds));
  RecordProperty("killed", killed);
}
