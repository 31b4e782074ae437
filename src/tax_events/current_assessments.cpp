/*
 * Works out which assessments stand by indexing all tax events by id and by the winning correction
 * of each replaced event, then walking back from every assessment that nothing replaces. Chains
 * keeps pointers and string views into the loaded events, so that vector must outlive it and stay
 * unchanged.
 */
#include "tax_events/current_assessments.hpp"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "outbox/events.hpp"
#include "tax_events/tax_event_store.hpp"

namespace moraven::tax_events {

namespace {

// The recording instant to the nanosecond; an unreadable time is earlier
// than every readable one.
struct Instant {
  bool readable = false;
  std::int64_t millis = 0;
  std::int64_t below_millis = 0;  // the fraction's digits after the third, in nanoseconds
  auto operator<=>(const Instant&) const = default;
};

Instant instant_of(std::string_view text) {
  const auto millis = outbox::parse_rfc3339_millis(text);
  if (!millis) return {};
  Instant at{true, *millis, 0};
  // Position 19 follows the seconds. The time has parsed, so a fraction or an offset stands there.
  if (text[19] != '.') return at;
  std::size_t end = 20;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  std::int64_t scale = 100'000;
  // Adds the fourth to ninth digits: ".000000002" gives 2. Shorter fractions add nothing, and
  // digits after the ninth are ignored.
  for (std::size_t i = 23; i < end && scale > 0; ++i, scale /= 10) at.below_millis += (text[i] - '0') * scale;
  return at;
}

bool wins_over(const TaxEvent& a, const TaxEvent& b) {
  const Instant at_a = instant_of(a.recordedAt), at_b = instant_of(b.recordedAt);
  if (at_a != at_b) return at_a > at_b;
  return a.eventId > b.eventId;
}

class Chains {
 public:
  explicit Chains(const std::vector<TaxEvent>& events) : events_(events) {
    for (const TaxEvent& e : events) {
      by_id_.emplace(e.eventId, &e);
      if (!e.replaces) continue;
      auto [slot, added] = winner_of_.emplace(*e.replaces, &e);
      // Emplace leaves an existing entry alone, so a rival correction takes the slot only by
      // winning. Removals compete in the same way.
      if (!added && wins_over(e, *slot->second)) slot->second = &e;
    }
  }

  bool in_force(const TaxEvent& event) const {
    if (!event.assessment || winner_of_.contains(event.eventId)) return false;
    const TaxEvent* current = &event;
    std::size_t steps = 0;
    while (current->replaces) {
      // The lookup cannot throw, since the constructor enters every replaced id.
      if (winner_of_.at(*current->replaces) != current) return false;
      auto replaced = by_id_.find(*current->replaces);
      // A replaced event that is not stored ends the walk like the start of a chain.
      if (replaced == by_id_.end()) break;
      current = replaced->second;
      // A chain has no more links than there are events, which bounds the walk even if
      // replacements form a circle.
      if (++steps >= events_.size()) return false;
    }
    return true;
  }

 private:
  const std::vector<TaxEvent>& events_;
  std::unordered_map<std::string_view, const TaxEvent*> by_id_;
  std::unordered_map<std::string_view, const TaxEvent*> winner_of_;
};

}  // namespace

Result<std::vector<RecordedAssessment>> current_assessments(database::Connection& connection) {
  const auto events = TRY(load_tax_events(connection));
  const Chains chains(events);
  std::vector<RecordedAssessment> out;
  for (const TaxEvent& e : events)
    if (chains.in_force(e)) out.push_back({e.eventId, *e.assessment});
  std::ranges::sort(out, [](const RecordedAssessment& a, const RecordedAssessment& b) {
    return std::tie(a.assessment.dated, a.eventId) > std::tie(b.assessment.dated, b.eventId);
  });
  return out;
}

Result<std::vector<RecordedAssessment>> read_tax_assessments(storage::Storage& storage) {
  auto guard = TRY(storage.lock_workspace_connection());
  return current_assessments(guard.connection());
}

}  // namespace moraven::tax_events
