#pragma once
// How every request reaches the Google Drive API: the pacing of the requests
// that create content (one slot every 350 ms across the process, with a
// burst of ten after a quiet spell), the repeats of 403 answers Google uses
// for its rate limits, and two retry rules: the shared one for requests that
// may go twice, and a careful one for the request that creates a file in
// one step, which is repeated only when the server surely did not act.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/auth.hpp"
#include "core/result.hpp"
#include "platform/http/http.hpp"

namespace moraven::cloud {

using SteadyInstant = std::chrono::steady_clock::time_point;

struct GoogleSlot {
  SteadyInstant wait_until;
  SteadyInstant next;  // the slot to store
};

// The base is the later of the stored slot and now; the caller starts at the
// later of now and the base minus 3.15 s; the next slot is the base plus 350 ms.
GoogleSlot google_request_slot(std::optional<SteadyInstant> stored, SteadyInstant now);

// Takes the next slot and sleeps until it comes (never under the lock).
void wait_google_slot();

// A JSON body whose error list names "userRateLimitExceeded" or "rateLimitExceeded".
bool is_google_rate_limited(std::string_view body);

// The last answer whose status is not 403 (a 429 or 5xx whose repeats ran
// out included), or the translated failure, prefixed by `context`.
[[nodiscard]] Result<platform::http::Answer> send_google_request(
    const CloudAuth& auth, const platform::http::RepeatableRequest& request, std::string_view context,
    bool creates_file, const platform::http::RetryWait& wait = platform::http::sleep_for_retry);

}  // namespace moraven::cloud
