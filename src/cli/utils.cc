#include "cli/utils.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "multitree/utils.h"

namespace cli {

void writeErrLine(std::string_view text) {
  // Whatever standard output still holds goes first, so that the two streams
  // reach a shared terminal in program order.
  std::fflush(stdout);
  std::string line(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  // A message that cannot be written has nowhere else to go.
  (void)writeAll(STDERR_FILENO, line);
}

int writeAll(int fd, std::string_view text) {
  // One write call for the whole text; the loop only continues a write that
  // the system cut short.
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

void die(std::string_view text) {
  writeErrLine(text);
  std::exit(1);
}

std::string capitalize(std::string_view text) {
  std::string out(text);
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

std::string JoinWords(const std::vector<std::string>& words) {
  std::string joined;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += words[i];
  }
  return joined;
}

std::string today() { return multitree::TodayDateName(); }

}  // namespace cli
