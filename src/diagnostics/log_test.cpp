/*
 * Drives the diagnostics log through its public functions and checks both the returned event and
 * the bytes on disk. The fixture opens a log in its own temporary folder under a fixed clock, so
 * time moves only when a test calls at(), and the repeat window can be crossed without waiting.
 * Tests that need many or damaged events write the file directly with event_line, then let the log
 * append to it or read it back. Expected error texts come from the same translation keys as the
 * log's messages, so these checks do not depend on the wording.
 */
#include "diagnostics/log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::diagnostics {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 2025-03-05 14:00:00 UTC as a fixed instant; the expected timestamps below are this moment
// written out, so both have to change together.
const SystemTime start =
    SystemTime(std::chrono::sys_days(std::chrono::year(2025) / 3 / 5).time_since_epoch()) + 14h;

// Binary mode keeps line feeds untranslated, so that comparisons with the written JSON lines are
// exact on Windows too.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file behind the log's back; nothing written this way passes through the log's
// repeat map.
void write_text(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Counts line feeds, so damaged lines count although events() skips them, and a last line without
// its line feed does not.
std::size_t line_count(const fs::path& path) {
  auto text = read_text(path);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Provider and operation id stay unset; tests that need them set the fields themselves.
DiagnosticEventInput input(DiagnosticLevel level, std::string area, std::string action,
                           std::optional<std::string> message = std::nullopt) {
  return {level, std::move(area), std::move(action), std::nullopt, std::nullopt, std::move(message)};
}

// One complete line as the log's own serialiser writes it, with the line feed. The number appears
// in the id and the message, so a test can tell which lines survived and in what order.
std::string event_line(int n, DiagnosticLevel level = DiagnosticLevel::info) {
  DiagnosticEvent event{fmt::format("id-{}", n),
                        "2025-01-01T00:00:00+00:00",
                        level,
                        "app",
                        "filler",
                        std::nullopt,
                        std::nullopt,
                        fmt::format("line {}", n)};
  return records::write_json(event) + "\n";
}

// GoogleTest builds a new fixture for every test, so neither the file nor the repeat map carries
// over from one test to the next.
class LogTest : public ::testing::Test {
 protected:
  // Reads dir, which therefore has to stay declared before diagnostics: members are initialised in
  // declaration order.
  LogTest() : diagnostics(open_diagnostics(dir.path(), Clock::fixed(start)).value()) {}

  // The offset counts from start, not from the previous call: at(500s) followed by at(1000s)
  // leaves the clock at start plus 1000 seconds.
  void at(std::chrono::seconds offset) { diagnostics.set_clock(Clock::fixed(start + offset)); }
  std::vector<DiagnosticEvent> events() { return read_diagnostic_events(diagnostics.log_path()).value(); }
  void fill(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += event_line(i);
    write_text(diagnostics.log_path(), text);
  }

  testing::TempDir dir;
  Diagnostics diagnostics;
};

// Opening creates only the folder, so the read before the first append meets an absent file and
// has to give an empty list rather than an error.
TEST_F(LogTest, the_first_event_creates_the_file_and_an_absent_file_reads_as_empty) {
  EXPECT_EQ(diagnostics.log_path(), dir / "diagnostics" / "events.jsonl");
  EXPECT_TRUE(fs::is_directory(dir / "diagnostics"));
  EXPECT_TRUE(events().empty());
  auto event =
      append_diagnostic_event(diagnostics, input(DiagnosticLevel::success, "app", "startup", "fertig"));
  ASSERT_TRUE(event) << event.error();
  EXPECT_EQ(event->occurredAt, "2025-03-05T14:00:00+00:00");
  // A UUID in text form has 32 hex digits and 4 hyphens.
  EXPECT_EQ(event->id.size(), 36u);
  EXPECT_EQ(read_text(diagnostics.log_path()), records::write_json(*event) + "\n");
  EXPECT_EQ(events(), std::vector{*event});
}

// The provider is cut from 60 characters to 48. An operation id of blanks stays present as an
// empty string instead of becoming absent. In the message the line feed and its indentation shrink
// to one space after the secret and the URL were replaced.
TEST_F(LogTest, fields_keep_only_the_safe_alphabet_and_messages_are_redacted) {
  DiagnosticEventInput in{
      DiagnosticLevel::error, "Cloud Sync!",      "sign-in_1",
      std::string(60, 'p'),   std::string("   "), "failed: token=abc\n  at https://x.example/y"};
  auto event = append_diagnostic_event(diagnostics, in).value();
  EXPECT_EQ(event.area, "CloudSync");
  EXPECT_EQ(event.action, "sign-in_1");
  EXPECT_EQ(event.provider, std::string(48, 'p'));
  EXPECT_EQ(event.operationId, std::string(""));
  EXPECT_EQ(event.message, std::string("failed: <Zugangsdaten> at <URL>"));
  // Non-ASCII letters are dropped, not transliterated: the capital umlaut, the small one, the
  // spaces and the euro sign vanish.
  EXPECT_EQ(sanitize_field("Ärger über 5€"), "rgerber5");
}

// Fractions grow in groups of three digits, so 123456700 ns needs all nine and keeps its trailing
// zeros. A location keeps at most the last folder and the file name without its extension,
// whichever slash the path uses.
TEST(LogPieces, times_carry_as_many_fraction_digits_as_they_need) {
  const std::pair<std::chrono::nanoseconds, std::string_view> cases[] = {
      {0ns, "2025-03-05T14:00:00+00:00"},
      {123ms, "2025-03-05T14:00:00.123+00:00"},
      {123456us, "2025-03-05T14:00:00.123456+00:00"},
      {123456700ns, "2025-03-05T14:00:00.123456700+00:00"},
  };
  for (const auto& [fraction, text] : cases)
    EXPECT_EQ(format_utc_timestamp(std::chrono::time_point_cast<SystemTime::duration>(start + fraction)),
              text);
  EXPECT_EQ(describe_location("src/diagnostics.rs", 458), "src-diagnostics-458");
  EXPECT_EQ(describe_location(R"(C:\build\src\diagnostics\log.cpp)", 7), "diagnostics-log-7");
  EXPECT_EQ(describe_location("log.cpp", 3), "log-3");
}

// A suppressed repeat still renews the window. The repeat at 1000 s is 1000 s after the written
// event but only 500 s after the previous repeat, so it returns the first event again. At 1700 s
// the gap is 700 s, and a new event with its own id is written.
TEST_F(LogTest, an_event_that_keeps_recurring_within_600_seconds_is_written_once) {
  auto error = input(DiagnosticLevel::error, "cloud", "sync", "offline");
  auto first = append_diagnostic_event(diagnostics, error).value();
  for (auto offset : {500s, 1000s}) {
    at(offset);
    EXPECT_EQ(append_diagnostic_event(diagnostics, error).value(), first);
  }
  EXPECT_EQ(events().size(), 1u);
  at(1700s);
  auto again = append_diagnostic_event(diagnostics, error).value();
  EXPECT_NE(again.id, first.id);
  EXPECT_EQ(events().size(), 2u);
}

// b differs from a only in the operation id and is suppressed; c has another message and is
// written, which makes two lines from three calls.
TEST_F(LogTest, the_operation_id_does_not_count_for_repeats_but_the_message_does) {
  auto a = input(DiagnosticLevel::error, "cloud", "sync", "offline");
  auto b = a;
  b.operationId = "other";
  auto c = a;
  c.message = "still offline";
  (void)append_diagnostic_event(diagnostics, a).value();
  (void)append_diagnostic_event(diagnostics, b).value();
  (void)append_diagnostic_event(diagnostics, c).value();
  EXPECT_EQ(events().size(), 2u);
}

// Three rounds write the info notice three times and the error once, four lines in all, although
// area and action are the same for both.
TEST_F(LogTest, the_interfaces_notices_are_always_written_but_its_errors_are_suppressed) {
  auto notice = input(DiagnosticLevel::info, "ui", "notice", "Gespeichert");
  auto failure = input(DiagnosticLevel::error, "ui", "notice", "Fehler");
  for (int i = 0; i < 3; ++i) {
    (void)append_diagnostic_event(diagnostics, notice).value();
    (void)append_diagnostic_event(diagnostics, failure).value();
  }
  EXPECT_EQ(events().size(), 4u);
}

// Only readable events count towards the limit. 499 + 1 gives 500, which is not above it, so
// nothing is trimmed. 500 + 1 gives 501, so 350 remain: the new event and the 349 before it,
// id-151 to id-499. With 490 readable and 10 torn lines the append makes 501 lines but only 491
// events, and the file stays as it is.
TEST_F(LogTest, the_file_is_trimmed_to_the_newest_350_once_it_holds_more_than_500_events) {
  struct Case {
    int valid;
    int damaged;
    std::size_t lines_after;
  };
  const Case cases[] = {{499, 0, 500}, {500, 0, 350}, {490, 10, 501}};
  for (const auto& c : cases) {
    std::string text;
    for (int i = 0; i < c.valid; ++i) text += event_line(i);
    for (int i = 0; i < c.damaged; ++i) text += "{\"id\":\"torn\n";
    write_text(diagnostics.log_path(), text);
    // The message carries the case's number because all cases share one repeat map and one
    // instant; identical events would be suppressed from the second case on.
    auto last = append_diagnostic_event(
        diagnostics, input(DiagnosticLevel::info, "app", "case", fmt::format("{}", c.valid)));
    ASSERT_TRUE(last) << last.error();
    EXPECT_EQ(line_count(diagnostics.log_path()), c.lines_after) << c.valid << " + " << c.damaged;
    auto kept = events();
    EXPECT_EQ(kept.back(), *last);
    if (c.lines_after == 350) {
      EXPECT_EQ(kept.front().id, "id-151");
    }
  }
}

// Without the added line feed the new event would run on from the old one and make both
// unreadable.
TEST_F(LogTest, a_last_line_without_its_line_feed_is_repaired_and_counts) {
  auto text = event_line(1);
  text.pop_back();
  write_text(diagnostics.log_path(), text);
  auto event = append_diagnostic_event(diagnostics, input(DiagnosticLevel::info, "app", "next")).value();
  EXPECT_EQ(read_text(diagnostics.log_path()), event_line(1) + records::write_json(event) + "\n");
}

// Skipped are a torn object, bytes that are not UTF-8, an unknown level code and an empty line.
// The line with the unknown "extra" field is kept, since the record form is lenient, and its
// missing provider reads as unset.
TEST_F(LogTest, torn_and_non_utf8_lines_are_skipped_and_reading_goes_on) {
  std::string text = event_line(1) + "{\"id\":\"x\",\"occ" + "\n" + "\xff\xfe garbage\n" +
                     std::string(R"({"id":"i","occurredAt":"t","level":"loud","area":"a","action":"b"})") +
                     "\n\n" +
                     R"({"id":"j","occurredAt":"t","level":"error","area":"a","action":"b","extra":[1]})" +
                     "\n" + event_line(2);
  write_text(diagnostics.log_path(), text);
  auto read = events();
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].id, "id-1");
  EXPECT_EQ(read[1].id, "j");
  EXPECT_EQ(read[1].provider, std::nullopt);
  EXPECT_EQ(read[2].id, "id-2");
}

// The 300 info fillers are neither errors nor notices, so the view starts out empty. Of the 150
// errors, id-1000 to id-1149, the newest 100 reach down to id-1050.
TEST_F(LogTest, the_view_lists_errors_and_notices_newest_first_at_most_100) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += event_line(i);
  write_text(diagnostics.log_path(), text);
  EXPECT_TRUE(list_notable_diagnostics(diagnostics).value().empty());
  for (int i = 0; i < 150; ++i) text += event_line(1000 + i, DiagnosticLevel::error);
  write_text(diagnostics.log_path(), text);
  auto listed = list_notable_diagnostics(diagnostics).value();
  ASSERT_EQ(listed.size(), 100u);
  EXPECT_EQ(listed.front().id, "id-1149");
  EXPECT_EQ(listed.back().id, "id-1050");
}

// Newest first puts the e-mail event, written first, at index 1. The event without a message has
// to stay without one.
TEST_F(LogTest, the_support_copy_counts_everything_and_hides_personal_data) {
  (void)append_diagnostic_event(diagnostics,
                                input(DiagnosticLevel::error, "email", "send", "an anna@example.de"))
      .value();
  (void)append_diagnostic_event(diagnostics, input(DiagnosticLevel::info, "app", "x")).value();
  auto recent = recent_diagnostics_for_support(diagnostics).value();
  EXPECT_EQ(recent.count, 2u);
  ASSERT_EQ(recent.events.size(), 2u);
  EXPECT_EQ(recent.events[1].message, std::string("an <E-Mail>"));
  EXPECT_EQ(recent.events[0].message, std::nullopt);
}

// The same event is sent twice at one instant. Had the failed write entered the repeat map, the
// second call would be taken for a repeat and the file would stay absent.
TEST_F(LogTest, an_unwritable_log_is_an_error_and_leaves_the_repeat_map_alone) {
  fs::create_directories(diagnostics.log_path());  // a folder where the file belongs
  auto failed = append_diagnostic_event(diagnostics, input(DiagnosticLevel::error, "a", "b"));
  ASSERT_FALSE(failed);
  // Translating with an empty error leaves the fixed beginning of the message, so the system's own
  // error text after it is not compared.
  EXPECT_TRUE(
      failed.error().starts_with(i18n::translate("core-storage.diagnosticEventUnsaved", {{"error", ""}})))
      << failed.error();
  fs::remove(diagnostics.log_path());
  EXPECT_TRUE(append_diagnostic_event(diagnostics, input(DiagnosticLevel::error, "a", "b")));
  EXPECT_EQ(events().size(), 1u);
}

// A plain file already has the folder's name, so the folder cannot be created and opening has to
// fail at once rather than at the first event.
TEST(OpenDiagnostics, a_file_where_the_folder_belongs_stops_it) {
  testing::TempDir dir;
  write_text(dir / "diagnostics", "x");
  auto opened = open_diagnostics(dir.path());
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().starts_with(
      i18n::translate("core-storage.diagnosticsFolderUncreated", {{"error", ""}})));
}

// Starting writes one event and record adds a second, both with the operation's id and provider.
// new_operation only draws a new id, so the file still holds two events afterwards.
TEST_F(LogTest, an_operation_repeats_its_texts_and_starts_with_an_info_event) {
  auto operation = start_operation(diagnostics, "cloud", "connect", "dropbox");
  (void)operation.record(DiagnosticLevel::success, "ok").value();
  auto read = events();
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].message, i18n::translate("core-storage.operationStarted"));
  for (const auto& e : read) {
    EXPECT_EQ(e.operationId, operation.operationId);
    EXPECT_EQ(e.provider, std::string("dropbox"));
  }
  auto quiet = new_operation(diagnostics, "cloud", "sync", "webdav");
  EXPECT_NE(quiet.operationId, operation.operationId);
  EXPECT_EQ(events().size(), 2u);
}

// The key has to be present with the value null, not left out, so the raw JSON is checked as well
// as the value read back.
TEST_F(LogTest, an_operation_without_provider_writes_it_as_null) {
  auto operation = start_operation(diagnostics, "app", "bootstrap", std::nullopt);
  (void)operation.record(DiagnosticLevel::error, "failed").value();
  auto read = events();
  ASSERT_EQ(read.size(), 2u);
  for (const auto& e : read) {
    EXPECT_EQ(e.provider, std::nullopt);
    EXPECT_NE(records::write_json(e).find(R"("provider":null)"), std::string::npos) << records::write_json(e);
  }
}

}  // namespace
}  // namespace moraven::diagnostics
