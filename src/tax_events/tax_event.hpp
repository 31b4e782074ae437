#pragma once
// Tax notices as events: an assessment of income tax, trade tax, the
// trade-tax measure amount or VAT is recorded once and never changed; a
// correction or a removal is a new event that names the one it replaces.
//
// The JSON forms leave out absent optional fields (never null) and an empty
// prepayment list; readers take the keys in any order, refuse keys a record
// does not know and also accept the array form of the values in declared
// order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json.hpp"

namespace moraven::tax_events {

// The format version new events are written with.
inline constexpr std::uint8_t kTaxEventFormat = 2;

struct Prepayment {
  std::string due;  // YYYY-MM-DD
  std::int64_t cents = 0;
  friend bool operator==(const Prepayment&, const Prepayment&) = default;
};

// The figures of one notice.
struct Assessment {
  // "income", "trade", "trade-measure" or "vat"; check_assessment holds the list.
  std::string tax;
  std::int32_t year = 0;
  std::string dated;  // YYYY-MM-DD, the date of the notice
  std::int64_t assessedCents = 0;
  std::optional<std::int64_t> balanceCents;
  std::optional<std::string> balanceDue;
  std::vector<Prepayment> prepayments;
  // The notice's PDF among the synced originals: 64 hex digits and ".pdf".
  std::optional<std::string> document;
  friend bool operator==(const Assessment&, const Assessment&) = default;
};

// A first recording has an assessment and no `replaces`, a correction has
// both, a removal only `replaces`.
struct TaxEvent {
  std::uint8_t formatVersion = kTaxEventFormat;
  std::string eventId;
  std::string deviceId;
  // Kept for the events of the workspace's people; written only when present.
  std::optional<std::string> person;
  std::string recordedAt;  // RFC 3339
  std::optional<std::string> replaces;
  std::optional<Assessment> assessment;
  friend bool operator==(const TaxEvent&, const TaxEvent&) = default;
};

// An assessment in force with the event that a correction or removal names.
struct RecordedAssessment {
  std::string eventId;
  Assessment assessment;
  friend bool operator==(const RecordedAssessment&, const RecordedAssessment&) = default;
};

// The event's payload text: compact, keys in declared order.
[[nodiscard]] std::string write_tax_event_json(const TaxEvent& event);
// The event as the outbox and the vault compare it.
[[nodiscard]] records::Value tax_event_to_value(const TaxEvent& event);

// clang-format off
constexpr auto record_form(records::FormOf<Prepayment>) {
  return records::record("Prepayment", records::Strict,
    records::always("due", &Prepayment::due),
    records::always("cents", &Prepayment::cents));
}

constexpr auto record_form(records::FormOf<Assessment>) {
  return records::record("Assessment", records::Strict,
    records::always("tax", &Assessment::tax),
    records::always("year", &Assessment::year),
    records::always("dated", &Assessment::dated),
    records::always("assessedCents", &Assessment::assessedCents),
    records::unless_absent("balanceCents", &Assessment::balanceCents),
    records::unless_absent("balanceDue", &Assessment::balanceDue),
    records::unless_empty("prepayments", &Assessment::prepayments),
    records::unless_absent("document", &Assessment::document));
}

constexpr auto record_form(records::FormOf<TaxEvent>) {
  return records::record("Event", records::Strict,
    records::always("formatVersion", &TaxEvent::formatVersion),
    records::always("eventId", &TaxEvent::eventId),
    records::always("deviceId", &TaxEvent::deviceId),
    records::unless_absent("person", &TaxEvent::person),
    records::always("recordedAt", &TaxEvent::recordedAt),
    records::unless_absent("replaces", &TaxEvent::replaces),
    records::unless_absent("assessment", &TaxEvent::assessment));
}

constexpr auto record_form(records::FormOf<RecordedAssessment>) {
  return records::record("RecordedAssessment", records::Strict,
    records::always("eventId", &RecordedAssessment::eventId),
    records::always("assessment", &RecordedAssessment::assessment));
}
// clang-format on

}  // namespace moraven::tax_events
