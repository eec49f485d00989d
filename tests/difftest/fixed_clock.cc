// A wall clock fixed from outside, for runs of the program that must agree
// to the second: loaded into a run with LD_PRELOAD, it answers every
// question for the current time (time, gettimeofday and clock_gettime of
// CLOCK_REALTIME, which std::chrono's system clock and SQLite's 'now' ask)
// with the seconds in ARBO_FIXED_NOW. Without that variable, and for every
// other clock, the system's answer.
//
// It is built without the sanitizers, since it is loaded before their
// runtime; a sanitized run that loads it needs
// ASAN_OPTIONS=verify_asan_link_order=0.
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// The fixed time, or false when there is none.
bool fixedNow(time_t& now) {
  const char* value = std::getenv("ARBO_FIXED_NOW");
  if (value == nullptr || *value == '\0') return false;
  char* end = nullptr;
  const long long seconds = std::strtoll(value, &end, 10);
  if (*end != '\0') return false;
  now = static_cast<time_t>(seconds);
  return true;
}

}  // namespace

extern "C" {

time_t time(time_t* out) {
  time_t now;
  if (!fixedNow(now)) {
    timespec ts{};
    syscall(SYS_clock_gettime, CLOCK_REALTIME, &ts);
    now = ts.tv_sec;
  }
  if (out != nullptr) *out = now;
  return now;
}

int gettimeofday(struct timeval* tv, void* /*tz*/) {
  time_t now;
  if (fixedNow(now)) {
    *tv = timeval{now, 0};
    return 0;
  }
  return static_cast<int>(syscall(SYS_gettimeofday, tv, nullptr));
}

int clock_gettime(clockid_t clock, struct timespec* ts) {
  time_t now;
  if ((clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE) && fixedNow(now)) {
    *ts = timespec{now, 0};
    return 0;
  }
  return static_cast<int>(syscall(SYS_clock_gettime, clock, ts));
}

}  // extern "C"
