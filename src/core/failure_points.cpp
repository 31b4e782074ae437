/*
 * Passes named steps to one process-wide hook and, when MORAVEN_KILL_POINTS is defined, to a kill
 * switch read from the environment. failure_point goes through crash_point first, so the process
 * can end before the hook sees the step. Without a hook it returns success.
 */
#include "core/failure_points.hpp"

#include "core/installed.hpp"

#ifdef MORAVEN_KILL_POINTS
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <mutex>
#include <string>
#endif

namespace moraven {

namespace {

core::Installed<FailurePoint>& installed_point() {
  static core::Installed<FailurePoint> point;
  return point;
}

#ifdef MORAVEN_KILL_POINTS

// The step named by MORAVEN_KILL_AT, the time it is reached at which the
// process stops, and how often it was reached so far.
struct KillPoints {
  std::string step;
  unsigned long time = 1;
  const char* trace = nullptr;
  std::mutex mutex;
  unsigned long reached = 0;

  KillPoints() {
    trace = std::getenv("MORAVEN_STEP_TRACE");
    const char* at = std::getenv("MORAVEN_KILL_AT");
    if (at == nullptr) return;
    step = at;
    // "save#3" gives step "save" and time 3. With "save#0" or "save#x" the whole text stays the
    // step name and time stays 1.
    if (const auto hash = step.rfind('#'); hash != std::string::npos) {
      const std::string_view count = std::string_view(step).substr(hash + 1);
      unsigned long n = 0;
      const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), n);
      if (error == std::errc() && end == count.data() + count.size() && n > 0) {
        time = n;
        step.resize(hash);
      }
    }
  }

  void reach(std::string_view name) {
    if (step.empty() && trace == nullptr) return;
    std::lock_guard lock(mutex);
    if (trace != nullptr) {
      const int fd = ::open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (fd >= 0) {
        std::string line(name);
        line += '\n';
        (void)!::write(fd, line.data(), line.size());
        ::close(fd);
      }
    }
    // The count rises only on a matching name, and the trace line is written before the kill, so
    // the fatal step still appears in the trace.
    if (!step.empty() && name == step && ++reached == time) ::kill(::getpid(), SIGKILL);
  }
};

KillPoints& kill_points() {
  // Built on first use, so later changes to the environment have no effect.
  static KillPoints points;
  return points;
}

#endif

}  // namespace

void set_failure_point(FailurePoint point) { installed_point().set(std::move(point)); }

void crash_point([[maybe_unused]] std::string_view step) {
#ifdef MORAVEN_KILL_POINTS
  kill_points().reach(step);
#endif
}

Status failure_point(std::string_view step) {
  crash_point(step);
  const FailurePoint point = installed_point().get();
  if (point) return point(step);
  return {};
}

}  // namespace moraven
