/*
 * Runs the store against a real temporary database whose connection the fixture holds for the
 * whole test. The cases follow an event from local recording to replacement and removal, then
 * import the same event repeatedly with small differences, and finally plant a broken row. Row
 * counts confirm that refused events leave the table as it was.
 */
#include "tax_events/tax_event_store.hpp"

#include <gtest/gtest.h>

#include "database/settings.hpp"
#include "i18n/translate.hpp"
#include "outbox/events.hpp"
#include "tax_events/current_assessments.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::tax_events {
namespace {

// Negative amounts are valid for VAT, so tests can vary the sign and size freely.
Assessment vat(std::int64_t cents) {
  return {.tax = "vat", .year = 2024, .dated = "2025-04-01", .assessedCents = cents};
}

class TaxEventStore : public ::testing::Test {
 protected:
  database::Connection& db() { return guard.connection(); }
  std::int64_t rows() {
    auto s = db().prepare("SELECT COUNT(*) FROM tax_events").value();
    // A count gives one row even for an empty table, so the step must succeed before the column is
    // read.
    EXPECT_TRUE(s.step().value());
    return s.integer(0).value();
  }
  std::string invalid() { return i18n::translate("core-storage.vaultTaxEventInvalid"); }
  std::string unknown() { return i18n::translate("core-storage.taxEventUnknown"); }

  // Declared before the guard because the guard is initialized from it; destruction runs in
  // reverse and releases the connection before the workspace goes.
  testing::TempWorkspace workspace;
  storage::ConnectionGuard guard = workspace.storage().lock_workspace_connection().value();
};

TEST_F(TaxEventStore, a_recording_waits_in_the_outbox_with_its_device_and_time) {
  auto event = append_tax_event(db(), vat(-500), std::nullopt);
  ASSERT_TRUE(event) << event.error();
  EXPECT_TRUE(outbox::is_canonical_uuid(event->eventId));
  // Index 14 opens the third group of a hyphenated UUID, where the version digit stands: 8 digits,
  // a hyphen, 4 digits and a hyphen precede it.
  EXPECT_EQ(event->eventId[14], '4');
  EXPECT_EQ(event->deviceId, database::local_device_id(db()).value());
  EXPECT_TRUE(event->recordedAt.ends_with("+00:00"));
  const auto fraction = event->recordedAt.find('.');
  // A time on an exact second has no fraction, so the digit checks apply only when there is a
  // point.
  if (fraction != std::string::npos) {
    // Takes off the 6 characters of "+00:00" and the point: with 29 characters and the point at
    // index 19, 29 - 6 - 19 - 1 gives 3 digits.
    const std::size_t digits = event->recordedAt.size() - 6 - fraction - 1;
    EXPECT_TRUE(digits == 3 || digits == 6 || digits == 9) << event->recordedAt;
    // Looks at the last three digits, which must not be "000" or a shorter form would have shown
    // the same time.
    EXPECT_NE(event->recordedAt.substr(fraction + digits - 2, 3), "000") << event->recordedAt;
  }
  // A missing export time is what marks the event as waiting for the vault.
  auto s = db().prepare("SELECT exported_at IS NULL FROM tax_events WHERE event_id = ?1").value();
  ASSERT_TRUE(s.bind_all({event->eventId}));
  ASSERT_TRUE(s.step().value());
  EXPECT_TRUE(s.boolean(0).value());
  EXPECT_EQ(load_tax_events(db()).value(), std::vector<TaxEvent>{*event});
}

TEST_F(TaxEventStore, refusals_write_nothing) {
  EXPECT_EQ(append_tax_event(db(), std::nullopt, std::nullopt).error(), invalid());
  EXPECT_EQ(
      append_tax_event(db(), Assessment{.tax = "income", .year = 1999, .dated = "2025-01-01"}, std::nullopt)
          .error(),
      invalid());
  Assessment huge = vat(1);
  // 24 bytes more than 1024 KiB, hence the reported size of 1025. The text is no known tax either,
  // so the size message shows that the size check comes before the rules.
  huge.tax = std::string(1'048'600, 'x');
  EXPECT_EQ(append_tax_event(db(), huge, std::nullopt).error(),
            i18n::translate("core-storage.changeTooLargeToSync", {{"size", 1025}, {"limit", 1024}}));
  EXPECT_EQ(rows(), 0);
}

TEST_F(TaxEventStore, only_a_stored_event_that_nothing_replaces_can_be_replaced) {
  const auto first = append_tax_event(db(), vat(100), std::nullopt).value();
  // The same UUID in upper case is unknown, because ids are compared as text.
  std::string upper = first.eventId;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(append_tax_event(db(), vat(200), upper).error(), unknown());
  EXPECT_EQ(append_tax_event(db(), vat(200), "0f8fad5b-d9cb-469f-a165-70867728950e").error(), unknown());
  const auto correction = append_tax_event(db(), vat(200), first.eventId);
  ASSERT_TRUE(correction) << correction.error();
  // The first event already has its correction, so a further change has to name the correction
  // instead.
  EXPECT_EQ(append_tax_event(db(), vat(300), first.eventId).error(), unknown());
  const auto removal = append_tax_event(db(), std::nullopt, correction->eventId);
  ASSERT_TRUE(removal) << removal.error();
  // The chain now ends in a removal, so no assessment is left in force although all three events
  // stay stored.
  EXPECT_TRUE(current_assessments(db()).value().empty());
  // Replacing the removal brings the chain back with new figures.
  const auto back = append_tax_event(db(), vat(400), removal->eventId).value();
  EXPECT_EQ(current_assessments(db()).value(), (std::vector<RecordedAssessment>{{back.eventId, vat(400)}}));
}

TEST_F(TaxEventStore, an_event_from_the_vault_is_stored_once_and_other_content_stops) {
  TaxEvent event{.eventId = "0f8fad5b-d9cb-469f-a165-70867728950e",
                 .deviceId = "7c9e6679-7425-40de-944b-e07fc1f90ae7",
                 .recordedAt = "2025-03-10T08:00:00Z",
                 .assessment = vat(5)};
  EXPECT_EQ(import_tax_event(db(), event, "2025-03-11T00:00:00+00:00"), true);
  // A different export time does not make it another event: the call reports that nothing was
  // added.
  EXPECT_EQ(import_tax_event(db(), event, "2025-03-12T00:00:00+00:00"), false);
  TaxEvent older = event;
  // A copy that differs only in its format version also counts as the same event, not as a
  // divergence.
  older.formatVersion = 1;
  EXPECT_EQ(import_tax_event(db(), older, std::nullopt), false);
  event.assessment->assessedCents = 6;
  auto divergent = import_tax_event(db(), event, std::nullopt);
  ASSERT_FALSE(divergent);
  // Searches for the divergence text within the error rather than comparing it whole; the id
  // appears in it shortened to its first eight characters.
  EXPECT_NE(
      divergent.error().find(i18n::translate("core-storage.divergentTaxEvent", {{"id", "0f8fad5b\u2026"}})),
      std::string::npos)
      << divergent.error();
  // Validation refuses the malformed id before any stored event is looked up.
  event.eventId = "not-a-uuid";
  EXPECT_EQ(import_tax_event(db(), event, std::nullopt).error(), invalid());
  EXPECT_EQ(rows(), 1);
}

TEST_F(TaxEventStore, a_stored_payload_that_no_longer_reads_fails_every_reader) {
  ASSERT_TRUE(append_tax_event(db(), vat(5), std::nullopt));
  // The payload lacks required keys such as eventId. Its id "z" sorts after the hexadecimal id of
  // the valid row, so the load has already read a good event when it fails, and returns the error
  // instead of a partial list.
  ASSERT_TRUE(
      db().run("INSERT INTO tax_events(event_id, payload_json) VALUES('z', '{\"formatVersion\":2}')"));
  EXPECT_EQ(load_tax_events(db()).error(), invalid());
  EXPECT_EQ(current_assessments(db()).error(), invalid());
  EXPECT_EQ(parse_tax_event("[").error(), invalid());
  TaxEvent arriving{.eventId = "z"};
  EXPECT_EQ(import_tax_event(db(), arriving, std::nullopt).error(), invalid());
}

}  // namespace
}  // namespace moraven::tax_events
