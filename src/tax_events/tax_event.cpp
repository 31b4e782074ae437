/*
 * Both functions go through the TaxEvent record form, so text and value follow the same field
 * rules.
 */
#include "tax_events/tax_event.hpp"

namespace moraven::tax_events {

std::string write_tax_event_json(const TaxEvent& event) { return records::write_json(event); }

records::Value tax_event_to_value(const TaxEvent& event) { return records::to_value(event); }

}  // namespace moraven::tax_events
