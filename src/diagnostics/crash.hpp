#pragma once
// Crash and session tracking. "session.json" beside the diagnostics log
// exists while a session is open and records the kind of crash that ended
// it, if any; the next start reads it, tells the user once and logs it.
//
// Native crashes (fatal signals) write the marker from the signal handler:
// everything it needs is prepared when tracking starts, and the handler uses
// only open, read, write, fsync, rename and close.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "diagnostics/log.hpp"
#include "records/json.hpp"

namespace moraven::diagnostics {

enum class CrashKind : std::uint8_t { panic, interface, native, abort };

constexpr auto enum_codes(records::FormOf<CrashKind>) {
  return records::codes("panic", "interface", "native", "abort");
}

enum class SessionChange : std::uint8_t { visible, hidden, failed };

constexpr auto enum_codes(records::FormOf<SessionChange>) {
  return records::codes("visible", "hidden", "failed");
}

// The content of "session.json".
struct Marker {
  std::optional<CrashKind> crash;
  std::int64_t boot = 0;  // boot time of the computer, Unix seconds
  std::optional<std::uint32_t> code;
  std::optional<std::string> view;
  std::int64_t viewAfter = 0;
  friend bool operator==(const Marker&, const Marker&) = default;
};

constexpr auto record_form(records::FormOf<Marker>) {
  return records::record(
      "Marker", records::Lenient, records::optional("crash", &Marker::crash),
      records::always("boot", &Marker::boot), records::unless_absent("code", &Marker::code),
      records::unless_absent("view", &Marker::view), records::defaulted("viewAfter", &Marker::viewAfter));
}

// The last view the interface reported, shared with the fatal-error hook.
struct ViewState {
  std::mutex mutex;
  std::optional<std::string> view;
  std::int64_t viewAfter = 0;
};

// What the fatal-error hook and the signal handler need of the tracking.
struct CrashMarkerHandle {
  std::filesystem::path marker;
  std::int64_t startedAt = 0;  // Unix seconds
  std::shared_ptr<ViewState> view;
};

class Crashes {
 public:
  // Tracking off: every operation does nothing.
  Crashes() = default;
  [[nodiscard]] bool tracking() const { return handle_ != nullptr; }

 private:
  friend struct CrashAccess;
  struct Notice {
    std::mutex mutex;
    std::optional<CrashKind> kind;
  };
  std::shared_ptr<CrashMarkerHandle> handle_;
  std::shared_ptr<Notice> notice_ = std::make_shared<Notice>();
  Clock clock_ = Clock::system();
};

// Reads what the previous run left, writes a fresh marker, registers the
// signal handler and logs a crash the previous run ended with.
[[nodiscard]] Crashes init_crash_tracking(const std::filesystem::path& diagnostics_folder,
                                          const Diagnostics& diagnostics, Clock clock = Clock::system());
[[nodiscard]] std::shared_ptr<const CrashMarkerHandle> crash_marker_handle(const Crashes& crashes);

// Now minus the time since the computer started, in whole seconds.
[[nodiscard]] std::int64_t system_boot_time();

// --- The marker file. Failures are ignored: tracking never fails a caller.
[[nodiscard]] std::optional<Marker> read_session_marker(const std::filesystem::path& marker);
void write_session_marker(const std::filesystem::path& marker, const Marker& content);
void write_session_marker_bytes(const std::filesystem::path& marker, std::string_view bytes);
// Removes an open marker; a marker with a crash stays for the next start.
void clear_session_marker(const Crashes& crashes);
// A fresh open marker (after an update installer returned to the program).
void start_session_marker(const Crashes& crashes);
// Records a crash of this run, replacing the marker (fatal-error hook: panic).
void write_crash_marker(const CrashMarkerHandle& handle, CrashKind kind);

// --- The commands' bodies.
void report_app_view(const Crashes& crashes, std::string_view view);
void report_app_session(const Crashes& crashes, SessionChange change);
// The crash the previous run ended with, once; later calls answer nothing.
[[nodiscard]] std::optional<CrashKind> take_crash_notice(const Crashes& crashes);

// What the fatal-signal handler runs: unless the marker already records a
// crash, writes one of kind "native" with the signal as its code. Safe to
// call from a signal handler.
void native_crash_filter(int signal);

}  // namespace moraven::diagnostics
