#pragma once
// The crash scenarios of the cloud sync: two devices share a vault on a
// WebDAV server of the test's own (Debian's apache2 over TLS, with a
// certificate made for it), and one of them is killed while it syncs.

#include <vector>

#include "crash_trials/trials.hpp"

namespace moraven::crash_trials {

std::vector<Scenario> cloud_sync_scenarios();

}  // namespace moraven::crash_trials
