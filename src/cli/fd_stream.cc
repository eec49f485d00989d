/*
 * Feeds a std::istream from a file descriptor through one buffer, which underflow() refills once
 * the reader has used it up. Peek() instead keeps the unread bytes, moves them to the front and
 * reads more behind them, so a later underflow() still delivers them. Both store a failed read in
 * error_, and neither reads again after that.
 */
#include "cli/fd_stream.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace cli {

FdStreamBuf::int_type FdStreamBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (error_ != 0) return traits_type::eof();  // no second try after a failure
  if (beforeWait_) {
    pollfd ready{.fd = fd_, .events = POLLIN, .revents = 0};
    // poll gives 0 on a timeout alone.
    if (::poll(&ready, 1, kQuietMs) == 0) beforeWait_();
  }
  for (;;) {
    ssize_t n = ::read(fd_, buf_, sizeof buf_);
    if (n > 0) {
      setg(buf_, buf_, buf_ + n);
      return traits_type::to_int_type(*gptr());
    }
    if (n == 0) return traits_type::eof();
    if (errno != EINTR) {
      error_ = errno;
      return traits_type::eof();
    }
  }
}

std::string_view FdStreamBuf::Peek(size_t n) {
  n = std::min(n, sizeof buf_);
  size_t have = static_cast<size_t>(egptr() - gptr());
  if (have < n) {
    if (have > 0) std::memmove(buf_, gptr(), have);
    while (have < n && error_ == 0) {
      const ssize_t got = ::read(fd_, buf_ + have, sizeof buf_ - have);
      if (got > 0) {
        have += static_cast<size_t>(got);
      } else if (got == 0) {
        break;
      } else if (errno != EINTR) {
        error_ = errno;
      }
    }
    setg(buf_, buf_, buf_ + have);
  }
  return {gptr(), std::min(n, have)};
}

}  // namespace cli
