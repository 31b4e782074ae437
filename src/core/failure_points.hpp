#pragma once
// Named steps of the writes that a failure or a crash may cut short.
//
// A test installs a hook that fails a chosen step, to see the write give up
// cleanly there. A build with kill points (the test and bench builds) also
// lets the crash trials stop the whole process at a step: the environment
// variable MORAVEN_KILL_AT names it ("step", or "step#n" for its n-th time),
// and the process ends itself there with SIGKILL, as a power cut would end
// it. MORAVEN_STEP_TRACE names a file that collects every step reached, one
// per line, so the trials know which steps a command passes.

#include <functional>
#include <string_view>

#include "core/result.hpp"

namespace moraven {

using FailurePoint = std::function<Status(std::string_view step)>;
void set_failure_point(FailurePoint point);
// A step that may fail (through the test hook) or be cut short by a crash.
[[nodiscard]] Status failure_point(std::string_view step);
// A step that only a crash can cut short: nothing is left there to fail.
void crash_point(std::string_view step);

}  // namespace moraven
