#include "cli/fd_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <istream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace cli {
namespace {

// Lines that straddle the buffer's edges come through whole, byte for byte,
// from a pipe whose writer hands over pieces of every size.
TEST(FdStreamBuf, DeliversEveryByteAcrossBufferEdges) {
  std::string text;
  for (int i = 0; text.size() < 3 * FdStreamBuf::kBufferSize; ++i) {
    text += std::string(static_cast<size_t>(i % 97), 'a' + static_cast<char>(i % 26)) + "\n";
  }
  text += "last line without line feed";

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    size_t done = 0;
    for (size_t piece = 1; done < text.size(); piece = piece * 3 + 1) {
      const size_t n = std::min(piece % 70000 + 1, text.size() - done);
      if (write(fds[1], text.data() + done, n) != static_cast<ssize_t>(n)) break;
      done += n;
    }
    close(fds[1]);
  });
  FdStreamBuf buf(fds[0]);
  std::istream in(&buf);
  std::string read;
  for (std::string line; std::getline(in, line);) read += line + (in.eof() ? "" : "\n");
  writer.join();
  close(fds[0]);
  EXPECT_EQ(read, text);
  EXPECT_EQ(buf.Error(), 0);
}

// A failed read ends the stream like the end of the input, and is told apart
// by its error number.
TEST(FdStreamBuf, AFailedReadEndsTheStreamWithItsError) {
  int dir = open(std::filesystem::temp_directory_path().c_str(), O_RDONLY);
  ASSERT_GE(dir, 0);
  FdStreamBuf buf(dir);
  std::istream in(&buf);
  std::string line;
  EXPECT_FALSE(std::getline(in, line));
  EXPECT_TRUE(in.eof());
  EXPECT_EQ(buf.Error(), EISDIR);
  close(dir);
}

}  // namespace
}  // namespace cli
