// An input stream over a file descriptor that holds one buffer of it at a
// time.
//
// FdStreamBuf reads with read(2), at most kBufferSize bytes per call, and
// keeps only the bytes not yet taken: a reader that takes its input line by
// line holds no more of it than the line it is at. Use it with std::istream.
//
// A failed read ends the stream as the end of the input does (the bytes
// before it are still delivered); Error() then tells the two apart.
#pragma once

#include <cstddef>
#include <functional>
#include <streambuf>
#include <string_view>

namespace cli {

class FdStreamBuf : public std::streambuf {
 public:
  static constexpr size_t kBufferSize = 65536;

  // Reads fd, which stays open and owned by the caller.
  explicit FdStreamBuf(int fd) : fd_(fd) {}
  FdStreamBuf(const FdStreamBuf&) = delete;
  FdStreamBuf& operator=(const FdStreamBuf&) = delete;

  // The next bytes of the input, up to n (at most kBufferSize), read now as
  // far as needed; fewer at the end of the input or after a failed read.
  // Nothing is taken.
  [[nodiscard]] std::string_view Peek(size_t n);

  // The errno of the read that failed; 0 while none has.
  [[nodiscard]] int Error() const { return error_; }

  // Called before a read that waits for input, once none has come for
  // kQuietMs: a reader that holds a lock while it reads gives it up there,
  // and one whose input only lags a moment behind keeps it.
  static constexpr int kQuietMs = 20;
  void SetBeforeWait(std::function<void()> beforeWait) { beforeWait_ = std::move(beforeWait); }

 protected:
  int_type underflow() override;

 private:
  int fd_;
  int error_ = 0;
  std::function<void()> beforeWait_;
  char buf_[kBufferSize];
};

}  // namespace cli
