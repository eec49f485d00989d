// End-to-end tests of import on endless or huge input: a line over the limit
// ends the run at once, with memory bounded by a line, not by the input.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

constexpr unsigned long kMiB = 1024 * 1024;
// The memory a run may use: an import that kept its input would need the
// whole gigabyte (or, from /dev/zero, without end).
constexpr unsigned long kLimit = 200 * kMiB;
constexpr unsigned long long kStreamBytes = 1024ULL * kMiB;

// An address-space limit cannot hold a program built with AddressSanitizer,
// which reserves terabytes of shadow memory at start. There the sanitizer's
// own limit on resident memory stands in (it aborts the run that passes it),
// and every run's peak resident memory is checked afterwards as well.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

RunOptions Limited() {
  RunOptions o;
  if (kAddressSanitizer) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    o.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") +
                            ":hard_rss_limit_mb=" + std::to_string(kLimit / kMiB);
  } else {
    o.address_space_limit = kLimit;
  }
  return o;
}

// Writes kStreamBytes of one byte without a line feed into a pipe, from a
// thread of the test, until done or the reader is gone; counts what it
// wrote.
class Stream {
 public:
  Stream() {
    signal(SIGPIPE, SIG_IGN);  // a gone reader is a failed write, not a signal
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe2 failed";
      return;
    }
    read_ = fds[0];
    write_ = fds[1];
    writer_ = std::thread([this] {
      const std::string chunk(64 * 1024, 'x');
      while (written_ < kStreamBytes) {
        ssize_t n = ::write(write_, chunk.data(), chunk.size());
        if (n <= 0) break;
        written_ += static_cast<unsigned long long>(n);
      }
      ::close(write_);
    });
  }

  ~Stream() {
    CloseReadEnd();
    if (writer_.joinable()) writer_.join();
  }

  int ReadEnd() const { return read_; }

  // Once the run is over: the writer stops at its next write.
  void CloseReadEnd() {
    if (read_ >= 0) ::close(read_);
    read_ = -1;
  }

  // The bytes written, once the writer has stopped.
  unsigned long long Written() {
    if (writer_.joinable()) writer_.join();
    return written_;
  }

 private:
  int read_ = -1;
  int write_ = -1;
  std::thread writer_;
  std::atomic<unsigned long long> written_{0};
};

TEST(BoundedInput, LineTooLongEndsEndlessOrHugeInputAtOnce) {
  int zero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(zero, 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<int()> input;  // standard input, or -1 for none
  };
  Stream stream;
  const std::vector<Case> cases = {
      {"file /dev/zero", {"import", "-r", "/dev/zero"}, [] { return -1; }},
      {"stdin /dev/zero", {"import"}, [zero] { return zero; }},
      {"1 GiB of one byte", {"import"}, [&stream] { return stream.ReadEnd(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb;
    RunOptions o = Limited();
    o.stdin_fd = c.input();
    const auto start = std::chrono::steady_clock::now();
    RunResult r = sb.Run(c.args, o);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    ExpectRun(r, "", "Import error: line 1: line too long\n", 1);
    EXPECT_LT(static_cast<unsigned long>(r.max_rss_kb) * 1024, kLimit);
    EXPECT_EQ(sb.Sql("SELECT count(*) FROM nodes;"), "0\n");
    RecordProperty(std::string(c.name) + " ms", static_cast<int>(ms.count()));
    RecordProperty(std::string(c.name) + " peak KiB", static_cast<int>(r.max_rss_kb));
  }
  ::close(zero);

  // The stream was not read to its end: the run stopped after its first
  // line, with at most what the pipe and one read buffer hold.
  stream.CloseReadEnd();
  EXPECT_LT(stream.Written(), 8 * kMiB);
  RecordProperty("1 GiB stream bytes written", static_cast<int>(stream.Written()));
}

}  // namespace
}  // namespace e2e
