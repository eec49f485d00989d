#include "app/private_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <fmt/format.h>

namespace app {

namespace {

// The path as the refusal names it: with what it leads to when it is a
// link, since that is what was judged.
std::string named(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char target[PATH_MAX];
  if (::realpath(path.c_str(), target) == nullptr) return path;
  return fmt::format("{} (a link to {})", path, target);
}

}  // namespace

void CreatePrivately() { ::umask(077); }

Status CheckTrusted(const std::string& path, std::vector<std::string>& readable) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  // Only a folder or a regular file holds what someone else could have put
  // there. A link to a device is the user's own choice (history.db linked
  // to /dev/null, to keep no history), and its owner and mode say nothing
  // of the data: whatever opens it reports what it makes of it.
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return {};
  if (st.st_uid != ::geteuid()) {
    return Fail(ErrOther, fmt::format("refusing to use {}: it is owned by another user (uid {})",
                                      named(path), st.st_uid));
  }
  if ((st.st_mode & S_IWOTH) != 0) {
    return Fail(ErrOther,
                fmt::format("refusing to use {}: other users can write to it", named(path)));
  }
  if ((st.st_mode & S_IROTH) != 0) readable.push_back(path);
  return {};
}

}  // namespace app
