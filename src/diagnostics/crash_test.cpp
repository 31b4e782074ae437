/*
 * Exercises the life of the session marker from one run to the next. A test either writes a marker
 * by hand or lets a run leave one, then calls start(), which plays the next start of the program
 * on the same folder. Checks look at three places: the notice taken from the new Crashes, the
 * events in the log, and the marker itself. Runs that must really die happen in a forked child;
 * parent and child share nothing but the files in the temporary folder and the child's wait
 * status.
 */
#include "diagnostics/crash.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "testing/temp_dir.hpp"

namespace moraven::diagnostics {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CrashTest : public ::testing::Test {
 protected:
  // Opening the log creates the "diagnostics" folder, so a test can write a marker there before
  // its first start().
  CrashTest() : diagnostics(open_diagnostics(dir.path()).value()) {}

  fs::path folder() const { return dir / "diagnostics"; }
  fs::path marker() const { return folder() / "session.json"; }
  Crashes start() { return init_crash_tracking(folder(), diagnostics); }
  std::vector<DiagnosticEvent> events() { return read_diagnostic_events(diagnostics.log_path()).value(); }

  // Runs `body` in a child process that is expected to die; answers its wait status.
  int in_child(const std::function<void()>& body) {
    // The child must not return from here, or it would carry on with the parent's test. _exit also
    // skips the exit handlers and leaves the stdio buffers copied from the parent unwritten.
    pid_t child = fork();
    if (child == 0) {
      try {
        body();
      } catch (...) {
        // An escaped exception ends with 3 and a body that returns ends with 0, so died() tells a
        // failed child from one that survived.
        _exit(3);
      }
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  }

  // Declared before diagnostics because members are built in this order and the log is opened
  // inside this folder.
  testing::TempDir dir;
  Diagnostics diagnostics;
};

bool died(int status) { return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0); }

TEST_F(CrashTest, the_first_start_ever_reports_nothing_and_opens_a_marker) {
  auto crashes = start();
  EXPECT_EQ(take_crash_notice(crashes), std::nullopt);
  EXPECT_TRUE(events().empty());
  auto marker = read_session_marker(this->marker());
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->crash, std::nullopt);
  EXPECT_EQ(marker->viewAfter, 0);
  // An empty crash is written out as null and comes first, whereas an absent code or view is left
  // out.
  EXPECT_TRUE(read_text(this->marker()).starts_with(R"({"crash":null,"boot":)"));
}

TEST_F(CrashTest, a_run_that_ended_without_goodbye_on_the_same_boot_is_an_abort_with_its_view) {
  // An open marker with the current boot time: the run ended without closing its session while the
  // computer stayed up.
  write_session_marker(marker(), Marker{std::nullopt, system_boot_time(), std::nullopt, "receipts", 42});
  auto crashes = start();
  EXPECT_EQ(take_crash_notice(crashes), CrashKind::abort);
  EXPECT_EQ(take_crash_notice(crashes), std::nullopt);
  auto logged = events();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].level, DiagnosticLevel::error);
  EXPECT_EQ(logged[0].action, "crash");
  EXPECT_EQ(logged[0].provider, std::string("abort"));
  EXPECT_EQ(logged[1].action, "crash-view");
  // The provider joins the view and its viewAfter value, here "receipts" and 42.
  EXPECT_EQ(logged[1].provider, std::string("receipts-42"));
  // The start has already replaced the marker it read with a fresh open one.
  EXPECT_EQ(read_session_marker(marker())->crash, std::nullopt);
}

TEST_F(CrashTest, the_boot_time_decides_whether_an_open_marker_was_an_abort) {
  // A boot time 60 seconds off in either direction still counts as the same boot; 121 seconds off
  // counts as another one, and nothing is reported.
  const std::pair<std::int64_t, std::optional<CrashKind>> cases[] = {
      {60, CrashKind::abort}, {-60, CrashKind::abort}, {121, std::nullopt}, {-121, std::nullopt}};
  for (const auto& [difference, expected] : cases) {
    write_session_marker(marker(), Marker{std::nullopt, system_boot_time() + difference, {}, {}, 0});
    EXPECT_EQ(take_crash_notice(start()), expected) << difference;
  }
}

TEST_F(CrashTest, a_damaged_marker_counts_as_none_and_is_replaced) {
  // In turn: JSON cut short, a record without the required boot time, and bytes that are not
  // UTF-8.
  for (std::string_view bytes : {"{\"crash\":\"panic\"", "{\"crash\":null}", "\xff"}) {
    write_session_marker_bytes(marker(), bytes);
    EXPECT_EQ(take_crash_notice(start()), std::nullopt) << bytes;
    EXPECT_TRUE(read_session_marker(marker()));
  }
  EXPECT_TRUE(events().empty());
}

TEST_F(CrashTest, a_native_code_is_logged_in_hexadecimal) {
  // The boot time lies 100000 seconds back, which shows that a crash already recorded is reported
  // whatever the boot; only open markers are judged by it.
  write_session_marker(marker(), Marker{CrashKind::native, system_boot_time() - 100000, 0xc0000005u, {}, 0});
  EXPECT_EQ(take_crash_notice(start()), CrashKind::native);
  EXPECT_EQ(events().at(0).provider, std::string("native-c0000005"));
}

TEST_F(CrashTest, hiding_closes_an_open_session_but_keeps_a_crash) {
  auto crashes = start();
  report_app_session(crashes, SessionChange::hidden);
  EXPECT_FALSE(fs::exists(marker()));
  // The view is still remembered in memory, which is why the marker reopened below carries it.
  report_app_view(crashes, "hidden-view");
  EXPECT_FALSE(fs::exists(marker()));  // a view report opens nothing
  report_app_session(crashes, SessionChange::visible);
  auto reopened = read_session_marker(marker());
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->view, std::string("hidden-view"));

  // From here the marker holds a crash, so neither hiding nor clearing may remove it before the
  // next start has read it.
  report_app_session(crashes, SessionChange::failed);
  report_app_session(crashes, SessionChange::hidden);
  clear_session_marker(crashes);
  ASSERT_TRUE(fs::exists(marker()));
  EXPECT_EQ(read_session_marker(marker())->crash, CrashKind::interface);
  EXPECT_EQ(take_crash_notice(start()), CrashKind::interface);
}

TEST_F(CrashTest, a_reported_view_goes_into_the_open_marker) {
  auto crashes = start();
  report_app_view(crashes, "journal");
  auto marker = read_session_marker(this->marker());
  EXPECT_EQ(marker->view, std::string("journal"));
  EXPECT_GE(marker->viewAfter, 0);
  // The view fields close the record, so the text can be compared without knowing the boot time.
  EXPECT_TRUE(read_text(this->marker())
                  .ends_with(R"("view":"journal","viewAfter":)" + std::to_string(marker->viewAfter) + "}"));
}

TEST_F(CrashTest, tracking_off_does_nothing) {
  Crashes off;
  report_app_session(off, SessionChange::failed);
  report_app_view(off, "x");
  EXPECT_EQ(take_crash_notice(off), std::nullopt);
  EXPECT_EQ(crash_marker_handle(off), nullptr);
  EXPECT_FALSE(fs::exists(marker()));
}

// The children below really crash; the marker they leave is read by the
// next start in this process.
TEST_F(CrashTest, a_segmentation_fault_leaves_a_native_marker_that_the_next_start_reports_once) {
  int status = in_child([&] {
    auto crashes = start();
    report_app_view(crashes, "receipts");
    *reinterpret_cast<volatile int*>(static_cast<std::uintptr_t>(16)) = 1;
  });
  ASSERT_TRUE(died(status));
  auto marker = read_session_marker(this->marker());
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->crash, CrashKind::native);
  EXPECT_EQ(marker->code, static_cast<std::uint32_t>(SIGSEGV));
  // The marker from the signal handler carries the signal but not the view, although "receipts"
  // was reported before the crash.
  EXPECT_EQ(marker->view, std::nullopt);
  // The handler's temporary file must be gone once the marker is in place.
  EXPECT_FALSE(fs::exists(folder() / "session.json.crash.part"));

  auto next = start();
  EXPECT_EQ(take_crash_notice(next), CrashKind::native);
  EXPECT_EQ(take_crash_notice(next), std::nullopt);
  // The code is padded to eight hexadecimal digits: SIGSEGV is 11, hence 0000000b.
  EXPECT_EQ(events().back().provider, std::string("native-0000000b"));
}

TEST_F(CrashTest, an_abort_signal_is_recorded_too) {
  int status = in_child([&] {
    (void)start();
    std::abort();
  });
  ASSERT_TRUE(died(status));
  auto marker = read_session_marker(this->marker());
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->crash, CrashKind::native);
  EXPECT_EQ(marker->code, static_cast<std::uint32_t>(SIGABRT));
}

TEST_F(CrashTest, a_native_crash_after_an_interface_failure_keeps_the_first_crash) {
  int status = in_child([&] {
    auto crashes = start();
    report_app_session(crashes, SessionChange::failed);
    // The signal handler finds the interface crash already in the marker and leaves it alone.
    raise(SIGSEGV);
  });
  ASSERT_TRUE(died(status));
  EXPECT_EQ(read_session_marker(marker())->crash, CrashKind::interface);
}

TEST_F(CrashTest, an_uncaught_exception_logs_a_panic_and_the_marker_says_panic) {
  int status = in_child([&] {
    auto crashes = start();
    install_fatal_error_hook(diagnostics, crash_marker_handle(crashes));
    // A background thread fails; nothing catches it.
    std::thread([] { throw std::runtime_error("kaputt token=abc"); }).join();
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);  // the previous handler ended the process
  // The hook writes "panic" before the process aborts, so the handler for the SIGABRT that follows
  // keeps it instead of recording a native crash.
  EXPECT_EQ(read_session_marker(marker())->crash, CrashKind::panic);
  auto logged = events();
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back().action, "panic");
  EXPECT_EQ(logged.back().area, "app");
  // The message passes through redaction, which replaces "token=abc" and keeps the rest.
  EXPECT_EQ(logged.back().message, std::string("kaputt <Zugangsdaten>"));
}

TEST_F(CrashTest, a_fatal_error_names_where_it_happened) {
  int status = in_child([&] {
    auto crashes = start();
    install_fatal_error_hook(diagnostics, crash_marker_handle(crashes));
    fatal_error("unreachable state");
  });
  ASSERT_TRUE(died(status));
  auto logged = events();
  ASSERT_FALSE(logged.empty());
  // The provider is built from the parent folder, the file name without its extension, and the
  // line of the call.
  EXPECT_TRUE(logged.back().provider->starts_with("diagnostics-crash_test-")) << *logged.back().provider;
  EXPECT_EQ(read_session_marker(marker())->crash, CrashKind::panic);
}

TEST_F(CrashTest, a_fatal_error_while_the_log_is_busy_skips_its_event_but_records_the_crash_and_ends) {
  // The log is a pipe nobody writes to, so a reader holds the log's mutex
  // while it waits in open(); the hook must not wait for it.
  ASSERT_EQ(mkfifo(diagnostics.log_path().c_str(), 0600), 0);
  int status = in_child([&] {
    auto crashes = start();
    install_fatal_error_hook(diagnostics, crash_marker_handle(crashes));
    std::thread([&] { (void)list_notable_diagnostics(diagnostics); }).detach();
    // Gives the reader time to take the mutex and block. If the hook got the mutex first, it would
    // itself hang opening the pipe for writing.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::thread([] { throw std::runtime_error("while busy"); }).join();
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_EQ(read_session_marker(marker())->crash, CrashKind::panic);
}

}  // namespace
}  // namespace moraven::diagnostics
