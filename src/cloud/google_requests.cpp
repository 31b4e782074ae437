/*
 * Spaces out requests to Google Drive and decides which answers are worth another try. A request
 * passes two nested loops: the inner sender handles failed connections and statuses such as 429,
 * the outer one repeats a 403 only when its body names a rate limit. Taking a slot is a separate
 * step that send_google_request does not do itself. The slot state is shared by the whole process
 * and guarded by a mutex.
 */
#include "cloud/google_requests.hpp"

#include <mutex>
#include <thread>

#include "cloud/naming.hpp"
#include "i18n/translate.hpp"
#include "records/json.hpp"

namespace moraven::cloud {

namespace http = platform::http;

namespace {

constexpr auto kSlotSpacing = std::chrono::milliseconds(350);
// Nine spacings of 350 ms: together with the request that starts on the base itself, this lets ten
// go at once.
constexpr auto kBurstAllowance = std::chrono::milliseconds(3150);
constexpr std::uint64_t kForbiddenBodyLimit = 65'536;
constexpr unsigned kLastAttempt = 4;
constexpr unsigned kRateLimitRepeats = 4;

std::string request_failed(std::string_view context, std::string_view error) {
  return i18n::translate("core-storage.requestFailed", {{"context", std::string(context)}, {"error", std::string(error)}});
}

// Repeats only what proves the server did not act: a connection never made,
// and a 429. Every other answer, 5xx included, comes back at once.
Result<http::Answer> send_with_connect_retry(const http::Client& client, const http::RepeatableRequest& request,
                                             std::string_view context, const http::RetryWait& wait) {
  for (unsigned attempt = 0;; ++attempt) {
    // Starts as true, so a failure counts as possibly delivered, and is not repeated, unless send
    // reports that no connection was made.
    bool connected = true;
    auto answer = client.send(request.once(), &connected);
    // Attempts count from 0, so this is the fifth send; its outcome goes back as it is, even a
    // 429.
    if (attempt >= kLastAttempt) {
      if (!answer) return fail(request_failed(context, answer.error()));
      return answer;
    }
    std::chrono::seconds pause{0};
    if (!answer) {
      if (connected) return fail(request_failed(context, answer.error()));
      pause = std::chrono::seconds(1u << attempt);
    } else if (answer->status == 429) {
      pause = http::retry_delay(*answer, attempt);
    } else {
      return answer;
    }
    if (pause.count() > 0) wait(pause);
  }
}

}  // namespace

GoogleSlot google_request_slot(std::optional<SteadyInstant> stored, SteadyInstant now) {
  // With a slot stored 3500 ms ahead, the caller starts at 3500 - 3150 = 350 ms from now and 3850
  // ms is stored next.
  const SteadyInstant base = stored && *stored > now ? *stored : now;
  const SteadyInstant start = base - kBurstAllowance;
  return {start > now ? start : now, base + kSlotSpacing};
}

void wait_google_slot() {
  static std::mutex lock;
  static std::optional<SteadyInstant> stored;
  SteadyInstant until;
  {
    // Reading and replacing the slot under one lock keeps two threads from taking the same one.
    std::lock_guard hold(lock);
    const GoogleSlot slot = google_request_slot(stored, std::chrono::steady_clock::now());
    stored = slot.next;
    until = slot.wait_until;
  }
  std::this_thread::sleep_until(until);
}

bool is_google_rate_limited(std::string_view body) {
  auto value = records::parse_json(body);
  if (!value || !value->is_object()) return false;
  const auto* error = value->find("error");
  if (error == nullptr || !error->is_object()) return false;
  const auto* errors = error->find("errors");
  if (errors == nullptr || !errors->is_array()) return false;
  for (const auto& item : errors->as_array()) {
    if (!item.is_object()) continue;
    const auto* reason = item.find("reason");
    if (reason != nullptr && reason->is_string() &&
        (reason->as_string() == "userRateLimitExceeded" || reason->as_string() == "rateLimitExceeded"))
      return true;
  }
  return false;
}

Result<http::Answer> send_google_request(const CloudAuth& auth, const http::RepeatableRequest& request,
                                         std::string_view context, bool creates_file, const http::RetryWait& wait) {
  for (unsigned limited = 0;; ++limited) {
    auto answer = TRY(creates_file ? send_with_connect_retry(auth.client(), request, context, wait)
                                   : http::send_with_retry(auth.client(), request, context, wait));
    if (answer.status != 403) return answer;
    // Reading consumes the answer, so the body is kept for both the check and the error text. If
    // it can't be read, it counts as empty and the 403 is final.
    const std::string body = http::read_body_limited(std::move(answer), kForbiddenBodyLimit).value_or(std::string());
    if (limited >= kRateLimitRepeats || !is_google_rate_limited(body))
      return fail(provider_error("Google Drive", 403, body));
    // Pauses of 1, 2, 4 and 8 seconds, then the fifth 403 is returned as a failure.
    wait(std::chrono::seconds(1u << limited));
  }
}

}  // namespace moraven::cloud
