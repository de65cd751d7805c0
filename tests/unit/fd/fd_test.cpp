// Owned descriptors close exactly once; a whole write waits out a slow reader and reports
// a broken pipe instead of spinning.
#include "velmo/fd/fd.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// F_GETFD only reads the descriptor's flags and fails on a closed number, so the check changes
// nothing.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

struct Pipe {
  velmo::fd::Fd read, write;
  Pipe() {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    read.reset(ends[0]);
    write.reset(ends[1]);
  }
};

TEST(Fd, ClosesOnceWhateverHoldsIt) {
  Pipe p;
  const int raw = p.read.get();
  velmo::fd::Fd moved(std::move(p.read));
  EXPECT_FALSE(p.read.valid());
  EXPECT_EQ(moved.get(), raw);
  velmo::fd::Fd assigned;
  assigned = std::move(moved);
  // The number is still open after two moves, so neither the emptied owners nor the assignment
  // closed it.
  EXPECT_TRUE(is_open(raw));
  assigned.reset();
  EXPECT_FALSE(is_open(raw));

  const int w = p.write.get();
  EXPECT_TRUE(p.write.close().ok());
  EXPECT_FALSE(is_open(w));
  EXPECT_FALSE(p.write.close().ok());  // nothing left to close
}

TEST(WriteAll, WritesMoreThanOnePipeBufferInOrder) {
  Pipe p;
  std::string sent(1 << 20, '\0');
  // i * 7 alone repeats every 256 bytes; i / 4096 shifts the pattern in each block, so byte 0 is 0
  // and byte 4096 is 1, and swapped blocks show.
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 4096);
  std::string got;
  // Must run before the write starts: 1 MiB does not fit into a pipe, and without a reader
  // write_all would wait for ever.
  std::thread reader([&] {
    char buf[1000];
    for (ssize_t n; (n = ::read(p.read.get(), buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  });
  const auto wrote = velmo::fd::write_all(p.write.get(), sent);
  // Closing the write end gives the reader its end of file; joining first would hang.
  p.write.reset();
  reader.join();
  EXPECT_TRUE(wrote.ok());
  EXPECT_TRUE(got == sent);
}

TEST(WriteAll, ABrokenPipeIsAnErrorText) {
  ::signal(SIGPIPE, SIG_IGN);
  Pipe p;
  // With no reader left the write fails with EPIPE; the signal is ignored above because it would
  // otherwise end the process.
  p.read.reset();
  const auto wrote = velmo::fd::write_all(p.write.get(), "x");
  ASSERT_FALSE(wrote.ok());
  EXPECT_EQ(wrote.error().message, "Broken pipe");
}

}  // namespace
