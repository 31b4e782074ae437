#pragma once
// The program's own record of what happened: "events.jsonl" in the
// configuration folder's "diagnostics" folder, one compact JSON event a line,
// newest last. Fields are cut to a safe alphabet, messages are redacted, an
// event that keeps recurring is written once per 600 seconds, and the file is
// trimmed to the newest 350 events once it passes 500. Nothing leaves the
// machine from here.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "records/json.hpp"

namespace moraven::diagnostics {

enum class DiagnosticLevel : std::uint8_t { info, success, error };

constexpr auto enum_codes(records::FormOf<DiagnosticLevel>) {
  return records::codes("info", "success", "error");
}

// One line of the log, and the answer of `record_diagnostic_event`.
struct DiagnosticEvent {
  std::string id;          // random UUID v4
  std::string occurredAt;  // RFC 3339 in UTC, "+00:00"
  DiagnosticLevel level = DiagnosticLevel::info;
  std::string area;
  std::string action;
  std::optional<std::string> provider;
  std::optional<std::string> operationId;
  std::optional<std::string> message;
  friend bool operator==(const DiagnosticEvent&, const DiagnosticEvent&) = default;
};

constexpr auto record_form(records::FormOf<DiagnosticEvent>) {
  return records::record("DiagnosticEvent", records::Lenient, records::always("id", &DiagnosticEvent::id),
                         records::always("occurredAt", &DiagnosticEvent::occurredAt),
                         records::always("level", &DiagnosticEvent::level),
                         records::always("area", &DiagnosticEvent::area),
                         records::always("action", &DiagnosticEvent::action),
                         records::optional("provider", &DiagnosticEvent::provider),
                         records::optional("operationId", &DiagnosticEvent::operationId),
                         records::optional("message", &DiagnosticEvent::message));
}

// What a writer supplies (also the `input` argument of the command).
struct DiagnosticEventInput {
  DiagnosticLevel level = DiagnosticLevel::info;
  std::string area;
  std::string action;
  std::optional<std::string> provider;
  std::optional<std::string> operationId;
  std::optional<std::string> message;
};

constexpr auto record_form(records::FormOf<DiagnosticEventInput>) {
  return records::record("DiagnosticEventInput", records::Strict,
                         records::always("level", &DiagnosticEventInput::level),
                         records::always("area", &DiagnosticEventInput::area),
                         records::always("action", &DiagnosticEventInput::action),
                         records::optional("provider", &DiagnosticEventInput::provider),
                         records::optional("operationId", &DiagnosticEventInput::operationId),
                         records::optional("message", &DiagnosticEventInput::message));
}

// The shared log writer. Copies share the file, the repeat map and the mutex.
class Diagnostics {
 public:
  [[nodiscard]] const std::filesystem::path& log_path() const { return shared_->path; }
  // Replaces the clock of every copy (tests of the repeat window).
  void set_clock(Clock clock) const;

  // The shared inside of every copy (the log's own code reaches it).
  struct Recent {
    SystemTime at;
    DiagnosticEvent event;
  };
  struct Shared {
    std::filesystem::path path;
    std::mutex mutex;  // the file and the map
    std::atomic<std::thread::id> holder{};
    Clock clock = Clock::system();
    std::unordered_map<std::string, Recent> recent;
  };

 private:
  friend struct LogAccess;
  std::shared_ptr<Shared> shared_;
};

// Creates the "diagnostics" folder in the configuration folder; the log file
// itself appears with the first event.
[[nodiscard]] Result<Diagnostics> open_diagnostics(const std::filesystem::path& config_folder,
                                                   Clock clock = Clock::system());

[[nodiscard]] Result<DiagnosticEvent> append_diagnostic_event(const Diagnostics& diagnostics,
                                                              const DiagnosticEventInput& input);

// The entry point of every backend writer; most ignore the result, since a
// diagnostic that cannot be written never fails the caller's work.
Result<DiagnosticEvent> record_diagnostic(const Diagnostics& diagnostics, DiagnosticLevel level,
                                          std::string_view area, std::string_view action,
                                          std::optional<std::string_view> provider = {},
                                          std::optional<std::string_view> operation_id = {},
                                          std::optional<std::string_view> message = {});

// A long operation: its id and the texts its later events repeat.
struct OperationContext {
  std::string operationId;
  Diagnostics diagnostics;
  std::string area;
  std::string action;
  std::optional<std::string> provider;  // none: written as null

  Result<DiagnosticEvent> record(DiagnosticLevel level, std::optional<std::string_view> message = {}) const;
};

[[nodiscard]] OperationContext new_operation(const Diagnostics& diagnostics, std::string_view area,
                                             std::string_view action, std::optional<std::string_view> provider);
// new_operation, then an info event "core-storage.operationStarted".
OperationContext start_operation(const Diagnostics& diagnostics, std::string_view area,
                                 std::string_view action, std::optional<std::string_view> provider);

// Every readable event of the file in file order; damaged lines are skipped.
[[nodiscard]] Result<std::vector<DiagnosticEvent>> read_diagnostic_events(
    const std::filesystem::path& log_path);

// The diagnostics view: newest first, errors and the interface's notices, at most 100.
[[nodiscard]] Result<std::vector<DiagnosticEvent>> list_notable_diagnostics(const Diagnostics& diagnostics);

// The support report's share: how many events the log holds and the newest
// 100 (newest first) with their messages in the support copy.
struct RecentDiagnostics {
  std::size_t count = 0;
  std::vector<DiagnosticEvent> events;
};
[[nodiscard]] Result<RecentDiagnostics> recent_diagnostics_for_support(const Diagnostics& diagnostics);

// Writes the events as the whole new log file, atomically.
[[nodiscard]] Status write_events_file(const std::filesystem::path& target,
                                       const std::vector<DiagnosticEvent>& events);

// --- Pieces of the log's rules, for tests and the crash tracking.

// ASCII letters, digits, "_" and "-", at most 48 of them.
[[nodiscard]] std::string sanitize_field(std::string_view text);
// RFC 3339 in UTC with "+00:00" and 0, 3, 6 or 9 fraction digits.
[[nodiscard]] std::string format_utc_timestamp(SystemTime at);
// The same for whole seconds plus a fraction, for instants beyond the range
// of the nanosecond clock (token expiry times far ahead).
[[nodiscard]] std::string format_utc_timestamp(std::chrono::sys_seconds seconds,
                                               std::chrono::nanoseconds fraction);
// "src-diagnostics-458" for line 458 of src/diagnostics.cpp.
[[nodiscard]] std::string describe_location(std::string_view file, std::uint_least32_t line);

// --- The fatal-error hook.

struct CrashMarkerHandle;

// Installs the process-wide hook that logs a fatal error (an uncaught
// exception ending the program, or fatal_error below), records the crash in
// the session marker when a handle is given, then calls the hook that was
// installed before.
void install_fatal_error_hook(const Diagnostics& diagnostics,
                              std::shared_ptr<const CrashMarkerHandle> handle);

// What the hook does, without chaining: one "app"/"panic" event written
// directly (skipped when the log's mutex is held), then the crash marker.
void record_fatal_error(std::optional<std::string_view> message, std::optional<std::source_location> where);

// Ends the program after a fatal internal error, through the hook.
[[noreturn]] void fatal_error(std::string_view message,
                              std::source_location where = std::source_location::current());

}  // namespace moraven::diagnostics
