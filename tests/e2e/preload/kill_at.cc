// A kill -9 at a chosen moment of a run, for tests that a run killed at any
// of its steps loses and duplicates nothing: loaded into a run with
// LD_PRELOAD, it counts the calls that make a write last or visible (fsync,
// fdatasync, rename, link, unlink, ftruncate) and, when the count reaches
// ARBO_KILL_AT, sends the process SIGKILL before that call is made. So
// ARBO_KILL_AT=1, 2, ... kills the run at each of its durable steps in turn
// (what a step wrote before is in the file, as after a real kill -9); a run
// with fewer such calls than the number ends normally. Without the variable,
// every call goes through untouched.
//
// Built without the sanitizers, since it is loaded before their runtime; a
// sanitized run that loads it needs ASAN_OPTIONS=verify_asan_link_order=0.
#include <dlfcn.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<long> calls{0};

long killAt() {
  static const long at = [] {
    const char* value = std::getenv("ARBO_KILL_AT");
    if (value == nullptr || *value == '\0') return 0L;
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    return *end == '\0' && n > 0 ? n : 0L;
  }();
  return at;
}

void step() {
  const long at = killAt();
  if (at != 0 && ++calls == at) ::kill(::getpid(), SIGKILL);
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fsync(int fd) {
  static auto real = next<int (*)(int)>("fsync");
  step();
  return real(fd);
}

int fdatasync(int fd) {
  static auto real = next<int (*)(int)>("fdatasync");
  step();
  return real(fd);
}

int rename(const char* from, const char* to) {
  static auto real = next<int (*)(const char*, const char*)>("rename");
  step();
  return real(from, to);
}

int link(const char* from, const char* to) {
  static auto real = next<int (*)(const char*, const char*)>("link");
  step();
  return real(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  static auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
  step();
  return real(fromDir, from, toDir, to, flags);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  static auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
  step();
  return real(fromDir, from, toDir, to);
}

int unlink(const char* path) {
  static auto real = next<int (*)(const char*)>("unlink");
  step();
  return real(path);
}

int unlinkat(int dir, const char* path, int flags) {
  static auto real = next<int (*)(int, const char*, int)>("unlinkat");
  step();
  return real(dir, path, flags);
}

int ftruncate(int fd, off_t length) {
  static auto real = next<int (*)(int, off_t)>("ftruncate");
  step();
  return real(fd, length);
}

int ftruncate64(int fd, off_t length) {
  static auto real = next<int (*)(int, off_t)>("ftruncate64");
  step();
  return real(fd, length);
}

}  // extern "C"
