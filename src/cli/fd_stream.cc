/*
 * Refills the stream's single buffer by one read(2) once the reader has used it up, and keeps the
 * errno of a failed read, which ends the stream.
 */
#include "cli/fd_stream.h"

#include <unistd.h>

#include <cerrno>

namespace cli {

FdStreamBuf::int_type FdStreamBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (error_ != 0) return traits_type::eof();  // no second try after a failure
  for (;;) {
    ssize_t n = ::read(fd_, buf_, sizeof buf_);
    if (n > 0) {
      setg(buf_, buf_, buf_ + n);
      return traits_type::to_int_type(*gptr());
    }
    if (n == 0) return traits_type::eof();
    // A signal that interrupts the read is no failure: the loop reads again.
    if (errno != EINTR) {
      error_ = errno;
      return traits_type::eof();
    }
  }
}

}  // namespace cli
