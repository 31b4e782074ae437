/*
 * Decides whether an event may be stored, answering yes or no for the figures and a translated
 * error for the event as a whole. validate_tax_event checks the format version first, then the
 * identity fields, and finally hands the assessment to check_assessment, which relies on the
 * document name and prepayment helpers. Nothing here reads the database, so whether a replaced
 * event exists has to be checked elsewhere.
 */
#include "tax_events/tax_event_rules.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "database/uuid.hpp"
#include "formats/formats.hpp"
#include "i18n/translate.hpp"
#include "outbox/events.hpp"
#include "tax/dates.hpp"

namespace moraven::tax_events {

namespace {

// Inclusive bound in cents, that is 100,000,000.00 in whole currency units.
constexpr std::int64_t kCentsLimit = 10'000'000'000;
constexpr std::size_t kMaxPrepayments = 40;

// The upper bound is fixed; callers pass the lower one, 0 for amounts that cannot be negative or
// -kCentsLimit where they can.
bool within(std::int64_t cents, std::int64_t low) { return cents >= low && cents <= kCentsLimit; }

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool prepayments_ok(const Assessment& a) {
  if (a.prepayments.size() > kMaxPrepayments) return false;
  // An empty list passes for every tax; a list with entries needs income or trade tax.
  if (!a.prepayments.empty() && a.tax != "income" && a.tax != "trade") return false;
  return std::ranges::all_of(
      a.prepayments, [](const Prepayment& p) { return tax::is_canonical_date(p.due) && within(p.cents, 0); });
}

}  // namespace

bool check_assessment(const std::optional<Assessment>& assessment) {
  if (!assessment) return true;
  const Assessment& a = *assessment;
  constexpr std::array<std::string_view, 4> kTaxes = {"income", "trade", "trade-measure", "vat"};
  if (std::ranges::find(kTaxes, a.tax) == kTaxes.end()) return false;
  if (a.year < 2000 || a.year > 2100) return false;
  if (!tax::is_canonical_date(a.dated)) return false;
  // VAT alone may be assessed below zero: -500 passes for "vat" and fails for "income".
  if (!within(a.assessedCents, a.tax == "vat" ? -kCentsLimit : 0)) return false;
  if (a.balanceCents && !within(*a.balanceCents, -kCentsLimit)) return false;
  if (a.balanceDue && !tax::is_canonical_date(*a.balanceDue)) return false;
  if (a.document && !is_tax_document_name(*a.document)) return false;
  if (!prepayments_ok(a)) return false;
  // Presence counts, not the amount, so a balance of 0 is refused for the measure too.
  if (a.tax == "trade-measure" && (a.balanceCents || a.balanceDue)) return false;
  return true;
}

bool is_tax_document_name(std::string_view name) {
  // The length test comes first and keeps begin() + 64 inside the name; 68 is 64 digits plus the 4
  // characters of ".pdf".
  return name.size() == 68 && name.ends_with(".pdf") &&
         std::all_of(name.begin(), name.begin() + 64, is_hex_digit);
}

Status validate_tax_event(const TaxEvent& event, std::string_view expected_id) {
  TRY(formats::check_format_version(formats::FormatComponent::taxEvents, event.formatVersion));
  // Ids are compared as text, so two spellings of the same UUID do not match. An event with
  // neither an assessment nor a replaced id fails, as does one that replaces itself.
  const bool valid =
      event.eventId == expected_id && database::parses_as_uuid(event.eventId) &&
      database::parses_as_uuid(event.deviceId) &&
      (!event.person || database::parses_as_uuid(*event.person)) &&
      outbox::parse_rfc3339_millis(event.recordedAt).has_value() &&
      (!event.replaces || (database::parses_as_uuid(*event.replaces) && *event.replaces != expected_id)) &&
      (event.assessment || event.replaces) && check_assessment(event.assessment);
  if (!valid) return fail(i18n::translate("core-storage.vaultTaxEventInvalid"));
  return {};
}

}  // namespace moraven::tax_events
