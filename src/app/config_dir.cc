#include "app/config_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace app {

namespace {

// The environment variable's value, empty when unset.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates one folder whose parent exists. 0 when it was created or was
// there already; otherwise the error number, ENOTDIR when something other
// than a folder is in its place.
int makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return 0;
  const int err = errno;
  if (err != EEXIST) return err;
  return isFolder(path) ? 0 : ENOTDIR;
}

std::unexpected<std::string> mkdirFailure(const std::string& path, int err) {
  return std::unexpected(fmt::format("mkdir {}: {}", path, std::strerror(err)));
}

}  // namespace

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    i = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string DatabaseFolder() {
  std::string base = env("XDG_CONFIG_HOME");
  if (base.empty()) {
    std::string home = env("HOME");
    if (!home.empty()) base = home + "/.config";
  }
  if (base.empty()) return "arbo";
  return CleanPath(base + "/arbo");
}

std::expected<void, std::string> MakeFolders(const std::string& path) {
  int err = makeFolder(path);
  if (err == ENOENT) {
    // A folder above is missing: create it, then try again.
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return mkdirFailure(path, err);
    if (auto above = MakeFolders(path.substr(0, slash)); !above) return above;
    err = makeFolder(path);
  }
  if (err != 0) return mkdirFailure(path, err);
  return {};
}

}  // namespace app
