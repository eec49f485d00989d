// Test helper shared by the storage and application layers' tests: a
// temporary folder that takes everything in it along when it goes.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace db::testing {

// Where temporary folders are made: under $TMPDIR when that is set, else in
// memory (/dev/shm) where the machine has that, else under the system's
// temporary folder. SQLite flushes every commit to the disk, and on a disk
// the tests' many small commits spend most of their time waiting for it.
inline std::filesystem::path TempParent() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
  const std::filesystem::path shm = "/dev/shm";
  std::error_code err;
  if (std::filesystem::is_directory(shm, err) && ::access(shm.c_str(), W_OK | X_OK) == 0) {
    return shm;
  }
  return std::filesystem::temp_directory_path();
}

// A new folder under TempParent(), removed with everything in it on
// destruction.
class TempDir {
 public:
  TempDir() {
    std::string templ = (TempParent() / "arbo-test-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = templ;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of an entry of the folder.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace db::testing
