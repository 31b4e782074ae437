/*
 * Finds out at start whether the previous run ended badly, by means of a marker file that exists
 * while a session is open. init_crash_tracking reads the old marker, writes a fresh one and
 * installs the signal handlers, while an orderly end removes the file. A marker left over from the
 * same system boot counts as an abort, and one that names a crash carries its kind. Signals write
 * the marker through a separate path that uses fixed buffers and plain system calls. Once a marker
 * names a crash, view reports, clearing and later signals leave it alone.
 */
#include "diagnostics/crash.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "storage/files.hpp"

namespace moraven::diagnostics {

namespace fs = std::filesystem;

// Gives the functions of this file access to the private members of Crashes.
struct CrashAccess {
  static const std::shared_ptr<CrashMarkerHandle>& handle(const Crashes& c) { return c.handle_; }
  static Crashes::Notice& notice(const Crashes& c) { return *c.notice_; }
  static const Clock& clock(const Crashes& c) { return c.clock_; }
  static Crashes make(std::shared_ptr<CrashMarkerHandle> handle, std::optional<CrashKind> notice,
                      Clock clock) {
    Crashes c;
    c.handle_ = std::move(handle);
    c.notice_->kind = notice;
    c.clock_ = std::move(clock);
    return c;
  }
};

namespace {

// The boot time is derived from two clocks and shifts when the wall clock is adjusted, so two
// values this close count as the same boot.
constexpr std::int64_t same_boot_seconds = 120;

std::int64_t unix_seconds(SystemTime at) {
  return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

// --- The signal handler's world: fixed buffers filled before any crash.

struct NativeTarget {
  char marker[PATH_MAX];
  char temporary[PATH_MAX];
  char folder[PATH_MAX];
};
NativeTarget native_target;
// Tells the handler that the three paths are complete. It is cleared before they are rewritten and
// set only afterwards.
std::atomic<bool> native_ready{false};
std::atomic<pid_t> native_registered_by{0};
constexpr int handled_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS};
// Indexed by signal number, for handing a signal on to its earlier handler.
struct sigaction previous_actions[NSIG];
// After a stack overflow the normal stack has no room left for a handler, so it runs on this one.
alignas(16) char alternate_stack[64 * 1024];

bool copy_path(char (&to)[PATH_MAX], const std::string& from) {
  // The extra one is for the terminating zero. A path that does not fit is refused, never
  // shortened, since a cut path would name another file.
  if (from.size() + 1 > sizeof to) return false;
  std::memcpy(to, from.c_str(), from.size() + 1);
  return true;
}

// Wall-clock time minus time since boot, in whole seconds. At 1000000 with 5000.7 seconds of
// uptime, boot_millis is 5000700 and the result is 995000. The crash handler calls it too, so it
// must not allocate or lock.
std::int64_t boot_time_signal_safe() {
  timespec now{};
  timespec since_boot{};
  clock_gettime(CLOCK_REALTIME, &now);
  clock_gettime(CLOCK_BOOTTIME, &since_boot);
  std::int64_t boot_millis = static_cast<std::int64_t>(since_boot.tv_sec) * 1000 +
                             static_cast<std::int64_t>(since_boot.tv_nsec / 1000000);
  return static_cast<std::int64_t>(now.tv_sec) - boot_millis / 1000;
}

// Appends decimal digits; no allocation.
std::size_t put_decimal(char* out, std::int64_t value) {
  char digits[24];
  std::size_t n = 0;
  bool negative = value < 0;
  // Negating in the unsigned type also works for the smallest 64-bit value, whose positive
  // counterpart does not fit the signed one.
  std::uint64_t v = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  // The digits come out last first, so 907 is stored as 7, 0, 9 and copied back in reverse.
  // Testing at the end lets 0 produce one digit.
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  std::size_t at = 0;
  if (negative) out[at++] = '-';
  while (n > 0) out[at++] = digits[--n];
  return at;
}

// Copies without the terminating zero and returns the length, so the caller can continue at out +
// n.
std::size_t put_text(char* out, const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') {
    out[n] = text[n];
    ++n;
  }
  return n;
}

// True when the bytes of a marker name a crash ("crash" followed by a string).
bool names_crash(const char* bytes, std::size_t size) {
  // The first occurrence of the key decides: "crash":"native" is true, while "crash":null is false
  // because no quote follows the colon.
  static constexpr char key[] = "\"crash\"";
  constexpr std::size_t key_size = sizeof key - 1;
  for (std::size_t i = 0; i + key_size <= size; ++i) {
    bool match = true;
    for (std::size_t k = 0; k < key_size && match; ++k) match = bytes[i + k] == key[k];
    if (!match) continue;
    std::size_t j = i + key_size;
    while (j < size && (bytes[j] == ' ' || bytes[j] == '\t' || bytes[j] == '\n' || bytes[j] == '\r')) ++j;
    if (j >= size || bytes[j] != ':') return false;
    ++j;
    while (j < size && (bytes[j] == ' ' || bytes[j] == '\t' || bytes[j] == '\n' || bytes[j] == '\r')) ++j;
    return j < size && bytes[j] == '"';
  }
  return false;
}

bool write_fully(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      // A signal may interrupt the write before any byte is out; it is then simply tried again.
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Records the crash, then restores the earlier handling and raises the signal again, so the
// process still ends the way it would have without this handler.
void on_fatal_signal(int signal, siginfo_t*, void*) {
  int saved_errno = errno;
  native_crash_filter(signal);
  // Hand the signal to whatever handled it before (the system's default in
  // the program): it is blocked until this handler returns, then comes again.
  struct sigaction previous = previous_actions[signal];
  // An ignored signal would let the program run on after a fatal error, so the default action
  // takes its place.
  if (previous.sa_handler == SIG_IGN) previous.sa_handler = SIG_DFL;
  sigaction(signal, &previous, nullptr);
  raise(signal);
  errno = saved_errno;
}

void register_native_handler(const CrashMarkerHandle& handle) {
  // Once per process; a forked child is a process of its own.
  pid_t self = getpid();
  if (native_registered_by.load() == self) return;
  std::string marker = handle.marker.string();
  std::string temporary = marker + ".crash.part";
  std::string folder = handle.marker.parent_path().string();
  if (folder.empty()) folder = ".";
  native_ready.store(false);
  if (!copy_path(native_target.marker, marker) || !copy_path(native_target.temporary, temporary) ||
      !copy_path(native_target.folder, folder))
    return;
  native_ready.store(true);
  native_registered_by.store(self);

  // An alternate stack that is already set up, by a runtime for instance, is left in place.
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    sigaltstack(&stack, nullptr);
  }
  for (int signal : handled_signals) {
    struct sigaction action {};
    action.sa_sigaction = &on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, &previous_actions[signal]);
    // A forked child inherits this handler, so it would be saved as its own predecessor and the
    // signal would come back to it without end. The emptied entry means the default action.
    if (previous_actions[signal].sa_sigaction == &on_fatal_signal) previous_actions[signal] = {};
  }
}

Marker fresh_marker(std::optional<CrashKind> crash) {
  Marker marker;
  marker.crash = crash;
  marker.boot = system_boot_time();
  return marker;
}

// Builds the text stored with the crash record; old.crash must be set. The kind is written as a
// JSON string, so its quotes are cut off. A native crash with code 11 gives "native-0000000b".
std::string crash_provider(const Marker& old) {
  auto kind = records::write_json(*old.crash);
  kind = kind.substr(1, kind.size() - 2);
  if (old.code) return fmt::format("{}-{:08x}", kind, *old.code);
  return kind;
}

}  // namespace

std::int64_t system_boot_time() { return boot_time_signal_safe(); }

// A missing, unreadable, oversized or malformed marker all give nothing, so a damaged file counts
// as no earlier session.
std::optional<Marker> read_session_marker(const fs::path& marker) {
  auto bytes = storage::read_regular_file(marker, 64 * 1024, "");
  if (!bytes) return std::nullopt;
  auto parsed = records::read_json<Marker>(*bytes);
  if (!parsed) return std::nullopt;
  return *parsed;
}

void write_session_marker_bytes(const fs::path& marker, std::string_view bytes) {
  (void)storage::write_file_atomically(marker, bytes);
}

void write_session_marker(const fs::path& marker, const Marker& content) {
  write_session_marker_bytes(marker, records::write_json(content));
}

void write_crash_marker(const CrashMarkerHandle& handle, CrashKind kind) {
  write_session_marker(handle.marker, fresh_marker(kind));
}

Crashes init_crash_tracking(const fs::path& diagnostics_folder, const Diagnostics& diagnostics, Clock clock) {
  auto handle = std::make_shared<CrashMarkerHandle>();
  handle->marker = diagnostics_folder / "session.json";
  handle->view = std::make_shared<ViewState>();

  // Must come before the fresh marker is written, which replaces the evidence of the last run.
  auto old = read_session_marker(handle->marker);
  const std::int64_t boot = system_boot_time();
  handle->startedAt = unix_seconds(clock.now());

  std::optional<CrashKind> found;
  if (old && old->crash) {
    found = old->crash;
  } else if (old) {
    // Boot times 1000000 and 1000050 differ by 50, so the system kept running and the session was
    // cut off: an abort. After a restart of the machine the difference is normally far larger, and
    // the leftover marker raises no notice.
    std::int64_t difference = old->boot > boot ? old->boot - boot : boot - old->boot;
    if (difference <= same_boot_seconds) found = CrashKind::abort;
  }

  Marker fresh;
  fresh.boot = boot;
  write_session_marker(handle->marker, fresh);
  // The handler is installed once the new marker is in place, so a crash from here on replaces
  // this session's marker and not the old one.
  register_native_handler(*handle);

  if (found) {
    // Works on a copy, because an abort is concluded here and not named in the old marker itself.
    Marker ended = *old;
    ended.crash = found;
    (void)record_diagnostic(diagnostics, DiagnosticLevel::error, "app", "crash", crash_provider(ended));
    if (old->view)
      (void)record_diagnostic(diagnostics, DiagnosticLevel::info, "app", "crash-view",
                              fmt::format("{}-{}", *old->view, old->viewAfter));
  }
  return CrashAccess::make(std::move(handle), found, std::move(clock));
}

std::shared_ptr<const CrashMarkerHandle> crash_marker_handle(const Crashes& crashes) {
  return CrashAccess::handle(crashes);
}

void clear_session_marker(const Crashes& crashes) {
  const auto& handle = CrashAccess::handle(crashes);
  if (!handle) return;
  auto marker = read_session_marker(handle->marker);
  // A marker that names a crash is kept for the next start to find.
  if (marker && !marker->crash) {
    std::error_code ignored;
    fs::remove(handle->marker, ignored);
  }
}

namespace {
Marker open_marker_with_view(const CrashMarkerHandle& handle) {
  Marker marker = fresh_marker(std::nullopt);
  std::lock_guard lock(handle.view->mutex);
  marker.view = handle.view->view;
  marker.viewAfter = handle.view->viewAfter;
  return marker;
}
}  // namespace

void start_session_marker(const Crashes& crashes) {
  const auto& handle = CrashAccess::handle(crashes);
  if (!handle) return;
  write_session_marker(handle->marker, open_marker_with_view(*handle));
}

// Keeps the view in memory and in the marker, with the whole seconds since tracking started. The
// memory copy lets the marker be rebuilt with its view after the file was removed.
void report_app_view(const Crashes& crashes, std::string_view view) {
  const auto& handle = CrashAccess::handle(crashes);
  if (!handle) return;
  std::int64_t after = unix_seconds(CrashAccess::clock(crashes).now()) - handle->startedAt;
  {
    std::lock_guard lock(handle->view->mutex);
    handle->view->view = std::string(view);
    handle->view->viewAfter = after;
  }
  auto marker = read_session_marker(handle->marker);
  // With no marker the session is hidden, and a view report must not open it again. A marker
  // naming a crash is not touched either.
  if (!marker || marker->crash) return;
  marker->view = std::string(view);
  marker->viewAfter = after;
  write_session_marker(handle->marker, *marker);
}

void report_app_session(const Crashes& crashes, SessionChange change) {
  const auto& handle = CrashAccess::handle(crashes);
  if (!handle) return;
  switch (change) {
    case SessionChange::visible: {
      std::error_code error;
      // Written only when the file is certainly absent, so an existing marker, perhaps one naming
      // a crash, is not overwritten.
      if (!fs::exists(handle->marker, error) && !error)
        write_session_marker(handle->marker, open_marker_with_view(*handle));
      return;
    }
    case SessionChange::hidden:
      clear_session_marker(crashes);
      return;
    case SessionChange::failed:
      write_crash_marker(*handle, CrashKind::interface);
      return;
  }
}

std::optional<CrashKind> take_crash_notice(const Crashes& crashes) {
  auto& notice = CrashAccess::notice(crashes);
  std::lock_guard lock(notice.mutex);
  // Takes and clears in one step under the lock, so of several callers just one gets the notice.
  return std::exchange(notice.kind, std::nullopt);
}

// Runs inside a signal handler, where locks and allocation could hang the process. It therefore
// keeps to system calls, static buffers and the paths copied beforehand.
void native_crash_filter(int signal) {
  if (!native_ready.load()) return;
  static char existing[4096];
  int fd = ::open(native_target.marker, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    std::size_t size = 0;
    // Reads until the end of the file or a full buffer, as one read may return less than asked
    // for.
    while (size < sizeof existing) {
      ssize_t n = ::read(fd, existing + size, sizeof existing - size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (names_crash(existing, size)) return;  // the first crash wins
  }

  // The text needs at most 78 bytes: 48 fixed ones, up to 20 for the boot time and up to 10 for
  // the code.
  static char content[160];
  std::size_t n = put_text(content, "{\"crash\":\"native\",\"boot\":");
  n += put_decimal(content + n, boot_time_signal_safe());
  n += put_text(content + n, ",\"code\":");
  n += put_decimal(content + n, static_cast<std::uint32_t>(signal));
  n += put_text(content + n, ",\"viewAfter\":0}");

  fd = ::open(native_target.temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // The content is flushed before the rename, so that the marker's name does not come to stand for
  // a file whose data never reached the disk.
  bool written = write_fully(fd, content, n) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(native_target.temporary, native_target.marker) != 0) {
    ::unlink(native_target.temporary);
    return;
  }
  // Flushing the folder makes the rename itself last through a power loss.
  int folder = ::open(native_target.folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

}  // namespace moraven::diagnostics
