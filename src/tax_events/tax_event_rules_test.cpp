/*
 * Checks the rules with tables of small changes to a valid value: each case alters a fresh copy,
 * and the name printed on failure tells which one broke. Pairs on either side of a limit pin the
 * exact bounds. Separate tests cover document names and the precedence of the format version's
 * messages.
 */
#include "tax_events/tax_event_rules.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "formats/formats.hpp"
#include "i18n/translate.hpp"

namespace moraven::tax_events {
namespace {

// A valid starting point with the optional fields unset and no prepayments, so a failing case can
// be put down to its own change.
Assessment income() {
  return {.tax = "income", .year = 2024, .dated = "2025-03-10", .assessedCents = 120000};
}

// Makes n equal entries with a valid due date, which leaves the count or the amount as the
// deciding factor.
std::vector<Prepayment> prepayments(std::size_t n, std::int64_t cents = 100) {
  return std::vector<Prepayment>(n, Prepayment{"2025-06-10", cents});
}

TEST(AssessmentRules, bounds_of_every_figure) {
  struct Case {
    const char* name;
    // Edits the valid assessment in place; cases that depend on the tax kind set it in the same
    // step.
    std::function<void(Assessment&)> change;
    bool passes;
  };
  // Limits are inclusive and tested one step apart, for example 2100 passes and 2101 fails, 40
  // prepayments pass and 41 fail. "Income" fails because tax names are matched by case. The
  // measure with a balance of 0 shows that a present balance is refused whatever its amount.
  const Case cases[] = {
      {"unchanged", [](Assessment&) {}, true},
      {"year 2000", [](Assessment& a) { a.year = 2000; }, true},
      {"year 2100", [](Assessment& a) { a.year = 2100; }, true},
      {"year 1999", [](Assessment& a) { a.year = 1999; }, false},
      {"year 2101", [](Assessment& a) { a.year = 2101; }, false},
      {"unknown tax", [](Assessment& a) { a.tax = "Income"; }, false},
      {"negative income tax", [](Assessment& a) { a.assessedCents = -1; }, false},
      {"negative vat", [](Assessment& a) { a.tax = "vat", a.assessedCents = -1; }, true},
      {"vat at the lower limit", [](Assessment& a) { a.tax = "vat", a.assessedCents = -10'000'000'000; },
       true},
      {"vat below the limit", [](Assessment& a) { a.tax = "vat", a.assessedCents = -10'000'000'001; }, false},
      {"at the upper limit", [](Assessment& a) { a.assessedCents = 10'000'000'000; }, true},
      {"above the upper limit", [](Assessment& a) { a.assessedCents = 10'000'000'001; }, false},
      {"balance at the limits", [](Assessment& a) { a.balanceCents = -10'000'000'000; }, true},
      {"balance beyond", [](Assessment& a) { a.balanceCents = 10'000'000'001; }, false},
      {"impossible day", [](Assessment& a) { a.dated = "2025-02-30"; }, false},
      {"short month", [](Assessment& a) { a.dated = "2025-2-01"; }, false},
      {"date with time", [](Assessment& a) { a.dated = "2025-02-01T00:00"; }, false},
      {"balance due not a date", [](Assessment& a) { a.balanceDue = "soon"; }, false},
      {"40 prepayments", [](Assessment& a) { a.prepayments = prepayments(40); }, true},
      {"41 prepayments", [](Assessment& a) { a.prepayments = prepayments(41); }, false},
      {"prepayment of 0", [](Assessment& a) { a.prepayments = prepayments(1, 0); }, true},
      {"prepayment of -1", [](Assessment& a) { a.prepayments = prepayments(1, -1); }, false},
      {"prepayment due not a date",
       [](Assessment& a) {
         // The amount of 1 cent is allowed, so month 13 is what makes this entry fail.
         a.prepayments = {{"2025-13-01", 1}};
       },
       false},
      {"trade prepayments", [](Assessment& a) { a.tax = "trade", a.prepayments = prepayments(4); }, true},
      {"vat prepayments", [](Assessment& a) { a.tax = "vat", a.prepayments = prepayments(1); }, false},
      {"measure prepayments", [](Assessment& a) { a.tax = "trade-measure", a.prepayments = prepayments(1); },
       false},
      {"measure", [](Assessment& a) { a.tax = "trade-measure"; }, true},
      {"measure with balance", [](Assessment& a) { a.tax = "trade-measure", a.balanceCents = 0; }, false},
      {"measure with due date", [](Assessment& a) { a.tax = "trade-measure", a.balanceDue = "2025-04-01"; },
       false},
      {"document", [](Assessment& a) { a.document = std::string(64, 'A') + ".pdf"; }, true},
      {"bad document", [](Assessment& a) { a.document = "../x.pdf"; }, false},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so no change carries over to the next.
    Assessment a = income();
    c.change(a);
    EXPECT_EQ(check_assessment(a), c.passes) << c.name;
  }
  // No assessment is what a removal carries, and it passes here; that something must then be
  // replaced is the event's rule.
  EXPECT_TRUE(check_assessment(std::nullopt));
}

TEST(AssessmentRules, document_names_are_64_hex_digits_and_lower_case_pdf) {
  // Mixes both letter cases, since either is accepted in the digits.
  const std::string hex = "0123456789abcdefABCDEF0123456789abcdef0123456789abcdef0123456789";
  ASSERT_EQ(hex.size(), 64u);
  EXPECT_TRUE(is_tax_document_name(hex + ".pdf"));
  // The suffix is matched by case, unlike the digits.
  EXPECT_FALSE(is_tax_document_name(hex + ".PDF"));
  // Dropping one digit gives 63 + 4 = 67 characters, so the length check refuses it.
  EXPECT_FALSE(is_tax_document_name(hex.substr(1) + ".pdf"));
  // The length is right at 68, so the last of the 64 positions has to be checked for the "g" to be
  // noticed.
  EXPECT_FALSE(is_tax_document_name(hex.substr(0, 63) + "g.pdf"));
  // Three characters replace three digits and keep the length at 68; the path prefix is refused
  // because '.' and '/' are not hex digits.
  EXPECT_FALSE(is_tax_document_name("../" + hex.substr(3) + ".pdf"));
}

// Every case here has an accepted format version, so each failure must give the same general
// message.
TEST(EventRules, checks_identity_fields_in_order) {
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  // A first recording: the format version keeps its default and nothing is replaced. The time has
  // nine fraction digits, the longest form utc_recording_time writes.
  TaxEvent base{.eventId = id,
                .deviceId = "7c9e6679-7425-40de-944b-e07fc1f90ae7",
                .recordedAt = "2025-03-10T08:00:00.123456789+00:00",
                .assessment = income()};
  const std::string invalid = i18n::translate("core-storage.vaultTaxEventInvalid");
  struct Case {
    const char* name;
    std::function<void(TaxEvent&)> change;
    // Given per case because the event id must equal it character for character; the cases with
    // other UUID spellings pass the same spelling here.
    std::string expected_id;
    bool passes;
  };
  // Upper case, 32 plain digits, braces and the urn prefix all parse as UUIDs. The id "x" equals
  // its expected id, so the UUID check is what refuses it, while "other expected id" uses a valid
  // UUID that merely differs. Times may have a blank or a lower-case t as separator, but need an
  // offset. A removal passes without an assessment because it names a replaced event; with
  // neither, the event fails.
  const Case cases[] = {
      {"as recorded", [](TaxEvent&) {}, id, true},
      {"format 1", [](TaxEvent& e) { e.formatVersion = 1; }, id, true},
      {"other expected id", [](TaxEvent&) {}, "7c9e6679-7425-40de-944b-e07fc1f90ae7", false},
      {"upper-case id expected as such",
       [](TaxEvent& e) { e.eventId = "0F8FAD5B-D9CB-469F-A165-70867728950E"; },
       "0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      {"id of 32 digits", [](TaxEvent& e) { e.eventId = "0f8fad5bd9cb469fa16570867728950e"; },
       "0f8fad5bd9cb469fa16570867728950e", true},
      {"id in braces", [](TaxEvent& e) { e.eventId = "{" + std::string(e.eventId) + "}"; }, "{" + id + "}",
       true},
      {"id after urn", [](TaxEvent& e) { e.eventId = "urn:uuid:" + std::string(e.eventId); },
       "urn:uuid:" + id, true},
      {"id not a uuid", [](TaxEvent& e) { e.eventId = "x"; }, "x", false},
      {"device not a uuid", [](TaxEvent& e) { e.deviceId = ""; }, id, false},
      {"person a uuid", [](TaxEvent& e) { e.person = "7c9e6679-7425-40de-944b-e07fc1f90ae7"; }, id, true},
      {"person not a uuid", [](TaxEvent& e) { e.person = "anna"; }, id, false},
      {"time with blank and Z", [](TaxEvent& e) { e.recordedAt = "2025-03-10 08:00:00Z"; }, id, true},
      {"time with offset", [](TaxEvent& e) { e.recordedAt = "2025-03-10t08:00:00-02:30"; }, id, true},
      {"time without offset", [](TaxEvent& e) { e.recordedAt = "2025-03-10T08:00:00"; }, id, false},
      {"correction", [](TaxEvent& e) { e.replaces = "7c9e6679-7425-40de-944b-e07fc1f90ae7"; }, id, true},
      {"removal",
       [](TaxEvent& e) { e.replaces = "7c9e6679-7425-40de-944b-e07fc1f90ae7", e.assessment.reset(); }, id,
       true},
      {"replaces itself", [](TaxEvent& e) { e.replaces = e.eventId; }, id, false},
      {"replaces no uuid", [](TaxEvent& e) { e.replaces = "a"; }, id, false},
      {"neither", [](TaxEvent& e) { e.assessment.reset(); }, id, false},
      {"broken assessment", [](TaxEvent& e) { e.assessment->year = 1999; }, id, false},
  };
  for (const auto& c : cases) {
    // A copy, so that a reset assessment or a changed id does not reach later cases.
    TaxEvent e = base;
    c.change(e);
    auto checked = validate_tax_event(e, c.expected_id);
    EXPECT_EQ(checked.has_value(), c.passes) << c.name;
    if (!checked) {
      EXPECT_EQ(checked.error(), invalid) << c.name;
    }
  }
}

TEST(EventRules, the_format_version_comes_first_with_its_own_message) {
  // This event breaks other rules as well: its id is no UUID and differs from the expected one,
  // and the device is empty. A version message therefore proves that the version is checked before
  // them.
  TaxEvent e{.formatVersion = 3, .eventId = "x"};
  auto newer = validate_tax_event(e, "other");
  ASSERT_FALSE(newer);
  // A version above the supported one gives an error that parse_update_required recognizes, so a
  // caller can tell it from a broken event.
  EXPECT_TRUE(formats::parse_update_required(newer.error()).has_value());
  // Version 0 lies below the accepted range and gets the message for formats that are too old.
  e.formatVersion = 0;
  auto older = validate_tax_event(e, "other");
  ASSERT_FALSE(older);
  EXPECT_EQ(older.error(), formats::format_too_old_error(0));
}

}  // namespace
}  // namespace moraven::tax_events
