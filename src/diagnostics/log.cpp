/*
 * Keeps the diagnostics log, a file of one JSON event per line, and records fatal errors in it. An
 * append cleans the fields, drops repeats, writes the line and shortens the file once it has grown
 * too long, all under one mutex that the listing functions also take. The shared state behind a
 * Diagnostics object holds that mutex, the path, the clock and the recently written events. The
 * fatal-error path stands apart: it runs from the terminate handler or fatal_error, only tries the
 * mutex, writes its event directly and then leaves the crash marker.
 */
#include "diagnostics/log.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "database/uuid.hpp"
#include "diagnostics/crash.hpp"
#include "diagnostics/redaction.hpp"
#include "i18n/translate.hpp"
#include "storage/files.hpp"

namespace moraven::diagnostics {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The one way for the functions below to reach or set the private shared state of a Diagnostics
// object.
struct LogAccess {
  static const std::shared_ptr<Diagnostics::Shared>& shared(const Diagnostics& d) { return d.shared_; }
  static Diagnostics make(std::shared_ptr<Diagnostics::Shared> shared) {
    Diagnostics d;
    d.shared_ = std::move(shared);
    return d;
  }
};

namespace {

constexpr auto repeat_window = 600s;
constexpr std::size_t field_limit = 48;
// Compared with the lines present before an append, as a cheap test that avoids parsing the log
// each time. Unreadable lines count here but not towards rotation_events.
constexpr std::size_t rotation_lines = 500;
constexpr std::size_t rotation_events = 500;
// Must not exceed rotation_events, because rotation steps back this far from the end of the list.
// Keeping 350 of 501 events leaves room for 150 more before the next rewrite.
constexpr std::size_t rotation_keep = 350;
constexpr std::size_t listed_events = 100;

std::string system_error_text(int error) { return std::error_code(error, std::system_category()).message(); }

std::string with_error(std::string_view key, const std::string& error) {
  return i18n::translate(key, {{"error", error}});
}

// The log's mutex, remembering which thread holds it so that the fatal-error
// hook never waits for it (nor tries it on the thread that already holds it).
class LogLock {
 public:
  // The holder is stored only once the mutex is owned, so it never names a thread that is still
  // waiting.
  explicit LogLock(Diagnostics::Shared& shared) : shared_(shared) {
    shared_.mutex.lock();
    shared_.holder.store(std::this_thread::get_id());
  }
  // The holder is cleared before unlocking; the other way round, this could wipe the id the next
  // owner has just stored.
  ~LogLock() {
    shared_.holder.store(std::thread::id{});
    shared_.mutex.unlock();
  }
  LogLock(const LogLock&) = delete;
  LogLock& operator=(const LogLock&) = delete;

 private:
  Diagnostics::Shared& shared_;
};

// errno of the first failure, or 0.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may accept only part of the bytes, so the loop goes on with the remainder; an
    // interrupted call is simply repeated.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

struct FileBytes {
  std::string bytes;
  int error = 0;  // errno of opening; a failure in the middle keeps what was read
};

FileBytes read_file(const fs::path& path) {
  FileBytes out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    out.error = errno;
    return out;
  }
  char buffer[8192];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::optional<std::string> sanitized(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return sanitize_field(*text);
}

// Fields are cleaned and the message redacted here, before the suppression key is formed, so
// repeats are compared in the form in which they are written.
DiagnosticEvent make_event(const DiagnosticEventInput& input, SystemTime now) {
  DiagnosticEvent event;
  event.id = database::new_uuid_v4();
  event.occurredAt = format_utc_timestamp(now);
  event.level = input.level;
  event.area = sanitize_field(input.area);
  event.action = sanitize_field(input.action);
  event.provider = sanitized(input.provider);
  event.operationId = sanitized(input.operationId);
  if (input.message) event.message = redact_diagnostic_message(*input.message);
  return event;
}

std::string_view level_name(DiagnosticLevel level) {
  switch (level) {
    case DiagnosticLevel::info:
      return "Info";
    case DiagnosticLevel::success:
      return "Success";
    case DiagnosticLevel::error:
      return "Error";
  }
  return "";
}

// The interface's own informational and success notices are always written.
std::optional<std::string> suppression_key(const DiagnosticEvent& event) {
  if (event.area == "ui" && event.level != DiagnosticLevel::error) return std::nullopt;
  constexpr char separator = '\x1f';
  // The separator keeps neighbouring fields apart: area "ab" with action "c" differs from "a" with
  // "bc". Cleaned fields cannot contain it, and the message comes last. The operation id is left
  // out, so the same event from another operation counts as a repeat.
  return fmt::format("{}{}{}{}{}{}{}{}{}", level_name(event.level), separator, event.area, separator,
                     event.action, separator, event.provider.value_or(""), separator,
                     event.message.value_or(""));
}

std::size_t count_lines(std::string_view content) {
  auto lines = static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n'));
  // A last line without a newline counts too: "a\nb" has two lines.
  if (!content.empty() && content.back() != '\n') ++lines;
  return lines;
}

std::vector<DiagnosticEvent> parse_lines(std::string_view content) {
  std::vector<DiagnosticEvent> events;
  while (!content.empty()) {
    auto end = content.find('\n');
    auto line = content.substr(0, end);
    // Without a newline the rest of the text is the last line, and taking all of it ends the loop.
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    // A torn or garbled line is passed over; the lines after it still count.
    if (line.empty() || !is_valid_utf8(line)) continue;
    if (auto event = records::read_json<DiagnosticEvent>(line)) events.push_back(std::move(*event));
  }
  return events;
}

Result<std::vector<DiagnosticEvent>> read_locked(const fs::path& path) {
  auto file = read_file(path);
  // A log that does not exist yet is an empty log, not an error.
  if (file.error == ENOENT) return std::vector<DiagnosticEvent>{};
  if (file.error != 0)
    return fail(with_error("core-storage.diagnosticsUnreadable", system_error_text(file.error)));
  return parse_lines(file.bytes);
}

// --- The fatal-error hook's process-wide state.

struct FatalHook {
  // Shared ownership keeps the log's state alive for the hook even after the Diagnostics object it
  // came from is gone.
  std::shared_ptr<Diagnostics::Shared> shared;
  std::shared_ptr<const CrashMarkerHandle> handle;
  std::terminate_handler previous = nullptr;
};
// Null until the first installation. Atomic because any failing thread may read it, without a
// lock.
std::atomic<FatalHook*> fatal_hook{nullptr};

void on_terminate();

void call_previous(const FatalHook* hook) {
  // Calling on_terminate again from here would recurse without end. With no usable previous
  // handler, or if that one returns, the process aborts.
  if (hook != nullptr && hook->previous != nullptr && hook->previous != &on_terminate) hook->previous();
  std::abort();
}

// Rethrowing the current exception is how its text is reached. One not derived from
// std::exception, or a terminate without any exception, leaves the message empty, and
// record_fatal_error puts in a general text.
void on_terminate() {
  std::optional<std::string> message;
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& failure) {
      message = failure.what();
    } catch (...) {
    }
  }
  record_fatal_error(message, std::nullopt);
  call_previous(fatal_hook.load());
}

}  // namespace

void Diagnostics::set_clock(Clock clock) const {
  // Appends read the clock under this mutex, so it may only be replaced while holding it.
  std::lock_guard lock(shared_->mutex);
  shared_->clock = std::move(clock);
}

Result<Diagnostics> open_diagnostics(const fs::path& config_folder, Clock clock) {
  fs::path folder = config_folder / "diagnostics";
  std::error_code error;
  fs::create_directories(folder, error);
  if (error || !fs::is_directory(folder)) {
    // Without an error code from the creation, the failure text would otherwise describe a
    // success.
    if (!error) error = std::make_error_code(std::errc::not_a_directory);
    return fail(with_error("core-storage.diagnosticsFolderUncreated", error.message()));
  }
  auto shared = std::make_shared<Diagnostics::Shared>();
  // Only the path is set here; the log itself is created by the first write.
  shared->path = folder / "events.jsonl";
  shared->clock = std::move(clock);
  return LogAccess::make(std::move(shared));
}

Result<DiagnosticEvent> append_diagnostic_event(const Diagnostics& diagnostics,
                                                const DiagnosticEventInput& input) {
  auto& shared = *LogAccess::shared(diagnostics);
  // Held to the end, so that the repeat check, the append and the rotation act as one step for
  // other threads.
  LogLock lock(shared);
  const SystemTime now = shared.clock.now();
  DiagnosticEvent event = make_event(input, now);

  auto key = suppression_key(event);
  if (key) {
    if (auto found = shared.recent.find(*key);
        found != shared.recent.end() && now - found->second.at < repeat_window) {
      // A repeat returns the event written first and restarts its window. With the same event at
      // 0, 500 and 1000 seconds only the first is written; one at 1600 is written again, as 600
      // seconds have then passed since the last.
      found->second.at = now;
      return found->second.event;
    }
  }

  // Read before the append: the old content decides whether a newline is missing and whether
  // rotation is due.
  auto old = read_file(shared.path);
  // An interrupted write can leave a torn last line. Ending it first gives the new event a line of
  // its own; joined to the torn one, it would be lost to readers as well.
  const bool repair = !old.bytes.empty() && old.bytes.back() != '\n';

  int fd = ::open(shared.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail(with_error("core-storage.diagnosticEventUnsaved", system_error_text(errno)));
  int failure = repair ? write_all(fd, "\n") : 0;
  if (failure != 0) {
    ::close(fd);
    return fail(with_error("core-storage.diagnosticEventUnsaved", system_error_text(failure)));
  }
  if (failure = write_all(fd, records::write_json(event)); failure != 0) {
    ::close(fd);
    return fail(with_error("core-storage.diagnosticEventUnserialized", system_error_text(failure)));
  }
  failure = write_all(fd, "\n");
  ::close(fd);
  if (failure != 0)
    return fail(with_error("core-storage.diagnosticEventUnsaved", system_error_text(failure)));

  if (count_lines(old.bytes) >= rotation_lines) {
    auto events = TRY(read_locked(shared.path));
    // Here the parsed events count, including the one just appended: 500 good old lines give 501
    // and rotate, while a log padded with unreadable lines may stay as it is.
    if (events.size() > rotation_events) {
      std::vector<DiagnosticEvent> newest(events.end() - rotation_keep, events.end());
      if (auto written = write_events_file(shared.path, newest); !written)
        return fail(with_error("core-storage.diagnosticsUnrotated", written.error()));
    }
  }

  // Expired entries can no longer suppress anything; dropping them keeps the map from growing with
  // every distinct event.
  std::erase_if(shared.recent, [&](const auto& entry) { return now - entry.second.at >= repeat_window; });
  // Reached only after a successful append, so an event whose write failed is tried again instead
  // of being suppressed.
  if (key) shared.recent.insert_or_assign(*key, Diagnostics::Recent{now, event});
  return event;
}

Result<DiagnosticEvent> record_diagnostic(const Diagnostics& diagnostics, DiagnosticLevel level,
                                          std::string_view area, std::string_view action,
                                          std::optional<std::string_view> provider,
                                          std::optional<std::string_view> operation_id,
                                          std::optional<std::string_view> message) {
  auto text = [](std::optional<std::string_view> v) -> std::optional<std::string> {
    if (!v) return std::nullopt;
    return std::string(*v);
  };
  return append_diagnostic_event(
      diagnostics, DiagnosticEventInput{level, std::string(area), std::string(action), text(provider),
                                        text(operation_id), text(message)});
}

Result<DiagnosticEvent> OperationContext::record(DiagnosticLevel level,
                                                 std::optional<std::string_view> message) const {
  return record_diagnostic(diagnostics, level, area, action, provider, operationId, message);
}

// Creates the id that ties an operation's events together but writes nothing; start_operation also
// logs the start.
OperationContext new_operation(const Diagnostics& diagnostics, std::string_view area, std::string_view action,
                               std::optional<std::string_view> provider) {
  return OperationContext{database::new_uuid_v4(), diagnostics, std::string(area), std::string(action),
                          provider ? std::optional<std::string>(*provider) : std::nullopt};
}

// A failure to log the start is ignored, so the operation goes ahead without it. Outside the "ui"
// area, a second start within the repeat window adds no line, though its context still gets an id
// of its own.
OperationContext start_operation(const Diagnostics& diagnostics, std::string_view area,
                                 std::string_view action, std::optional<std::string_view> provider) {
  auto context = new_operation(diagnostics, area, action, provider);
  (void)context.record(DiagnosticLevel::info, i18n::translate("core-storage.operationStarted"));
  return context;
}

Result<std::vector<DiagnosticEvent>> read_diagnostic_events(const fs::path& log_path) {
  // Works from a path alone and takes no mutex, unlike the two listing functions below.
  return read_locked(log_path);
}

Result<std::vector<DiagnosticEvent>> list_notable_diagnostics(const Diagnostics& diagnostics) {
  auto& shared = *LogAccess::shared(diagnostics);
  LogLock lock(shared);
  auto events = TRY(read_locked(shared.path));
  std::vector<DiagnosticEvent> notable;
  // Walks backwards, so the answer is newest first and the limit cuts off the oldest.
  for (auto it = events.rbegin(); it != events.rend() && notable.size() < listed_events; ++it) {
    bool notice = it->area == "ui" && it->action == "notice";
    if (it->level == DiagnosticLevel::error || notice) notable.push_back(std::move(*it));
  }
  return notable;
}

Result<RecentDiagnostics> recent_diagnostics_for_support(const Diagnostics& diagnostics) {
  auto& shared = *LogAccess::shared(diagnostics);
  LogLock lock(shared);
  auto events = TRY(read_locked(shared.path));
  RecentDiagnostics recent;
  // Counts all readable events in the log, while the list below stops at the newest 100.
  recent.count = events.size();
  for (auto it = events.rbegin(); it != events.rend() && recent.events.size() < listed_events; ++it) {
    // A further redaction for text meant for support; it changes only the copy in memory, not the
    // log.
    if (it->message) it->message = redact_for_support(*it->message);
    recent.events.push_back(std::move(*it));
  }
  return recent;
}

Status write_events_file(const fs::path& target, const std::vector<DiagnosticEvent>& events) {
  std::string bytes;
  for (const auto& event : events) {
    bytes += records::write_json(event);
    bytes += '\n';
  }
  // The whole text is built first and handed over in one atomic write, so a failed rotation does
  // not leave a half-written log.
  return storage::write_file_atomically(target, bytes);
}

std::string sanitize_field(std::string_view text) {
  std::string out;
  for (char c : text) {
    // The limit counts kept characters only. Others are dropped, not replaced: "core storage!"
    // becomes "corestorage".
    if (out.size() == field_limit) break;
    bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (keep) out += c;
  }
  return out;
}

std::string format_utc_timestamp(SystemTime at) {
  // Rounding down rather than towards zero keeps the fraction from being negative before 1970:
  // -0.25 s splits into -1 s and 750 ms.
  auto seconds = std::chrono::floor<std::chrono::seconds>(at);
  return format_utc_timestamp(std::chrono::sys_seconds(seconds.time_since_epoch()), at - seconds);
}

std::string format_utc_timestamp(std::chrono::sys_seconds seconds, std::chrono::nanoseconds fraction) {
  using namespace std::chrono;
  auto day = floor<days>(seconds);
  year_month_day date(day);
  hh_mm_ss time(seconds - day);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                time.hours().count(), time.minutes().count(), time.seconds().count());
  // The fraction takes the shortest of 0, 3, 6 or 9 digits that loses nothing: 250 ms gives
  // ".250", 1500 µs gives ".001500", and a whole second gives none.
  auto nanos = fraction.count();
  if (nanos == 0) {
  } else if (nanos % 1'000'000 == 0) {
    out += fmt::format(".{:03}", nanos / 1'000'000);
  } else if (nanos % 1'000 == 0) {
    out += fmt::format(".{:06}", nanos / 1'000);
  } else {
    out += fmt::format(".{:09}", nanos);
  }
  return out + "+00:00";
}

// Shortens a source path to its last folder and file stem: "src/diagnostics/log.cpp" with 12 gives
// "diagnostics-log-12", "log.cpp" gives "log-12", and an empty path just "12".
std::string describe_location(std::string_view file, std::uint_least32_t line) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= file.size(); ++i) {
    // Running one step past the end closes the last part, and both kinds of slash separate.
    if (i == file.size() || file[i] == '/' || file[i] == '\\') {
      if (i > start) parts.push_back(file.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string out;
  if (!parts.empty()) {
    std::string_view stem = parts.back();
    // A dot at the very start is part of the name, so ".profile" stays whole.
    if (auto dot = stem.rfind('.'); dot != std::string_view::npos && dot > 0) stem = stem.substr(0, dot);
    if (parts.size() >= 2) out = fmt::format("{}-", parts[parts.size() - 2]);
    out += stem;
    out += '-';
  }
  return out + std::to_string(line);
}

void install_fatal_error_hook(const Diagnostics& diagnostics,
                              std::shared_ptr<const CrashMarkerHandle> handle) {
  // Every hook ever installed lives as long as the process: a failing thread
  // may still be reading an earlier one while a new one is put in place.
  static std::mutex installed_mutex;
  static std::vector<std::unique_ptr<FatalHook>> installed;
  FatalHook* hook = nullptr;
  {
    std::lock_guard lock(installed_mutex);
    installed.push_back(
        std::make_unique<FatalHook>(FatalHook{LogAccess::shared(diagnostics), std::move(handle), nullptr}));
    // The pointer stays valid when the vector grows, since only the owning pointers move.
    hook = installed.back().get();
  }
  std::terminate_handler previous = std::set_terminate(&on_terminate);
  // Until this exchange on_terminate finds the earlier hook, or at the first installation null,
  // and then it aborts without recording anything.
  FatalHook* before = fatal_hook.exchange(hook);
  // A second installation keeps the handler that was there before the first.
  hook->previous = previous == &on_terminate && before != nullptr ? before->previous : previous;
}

void record_fatal_error(std::optional<std::string_view> message, std::optional<std::source_location> where) {
  FatalHook* hook = fatal_hook.load();
  if (hook == nullptr) return;
  auto& shared = *hook->shared;
  // Never wait for the log: the failure may have happened while it was held.
  if (shared.holder.load() != std::this_thread::get_id() && shared.mutex.try_lock()) {
    shared.holder.store(std::this_thread::get_id());
    // Built and written here because append_diagnostic_event would lock the mutex this thread
    // already holds. Repeat suppression and rotation do not apply to this event.
    DiagnosticEvent event;
    event.id = database::new_uuid_v4();
    event.occurredAt = format_utc_timestamp(shared.clock.now());
    event.level = DiagnosticLevel::error;
    event.area = "app";
    event.action = "panic";
    if (where) event.provider = sanitize_field(describe_location(where->file_name(), where->line()));
    event.message = redact_diagnostic_message(message ? std::string(*message)
                                                      : i18n::translate("core-storage.unknownPanic"));
    int fd = ::open(shared.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      (void)write_all(fd, records::write_json(event) + "\n");
      ::close(fd);
    }
    shared.holder.store(std::thread::id{});
    shared.mutex.unlock();
  }
  // Outside the locked branch on purpose: the crash is recorded even when the log was busy or
  // could not be opened.
  if (hook->handle) write_crash_marker(*hook->handle, CrashKind::panic);
}

void fatal_error(std::string_view message, std::source_location where) {
  // Recorded before aborting, since abort does not run the terminate handler.
  record_fatal_error(message, where);
  // The length is passed along because a string_view need not end in a null character.
  std::fprintf(stderr, "moraven: fatal error at %s:%u: %.*s\n", where.file_name(),
               static_cast<unsigned>(where.line()), static_cast<int>(message.size()), message.data());
  std::abort();
}

}  // namespace moraven::diagnostics
