#pragma once
// What a tax event must satisfy before any device stores it: the figures of
// its assessment and the identity fields of the event.

#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "tax_events/tax_event.hpp"

namespace moraven::tax_events {

// No assessment (a removal) passes.
[[nodiscard]] bool check_assessment(const std::optional<Assessment>& assessment);

// 64 hexadecimal digits (either case) followed by ".pdf".
[[nodiscard]] bool is_tax_document_name(std::string_view name);

// The format version's own message, or "core-storage.vaultTaxEventInvalid".
[[nodiscard]] Status validate_tax_event(const TaxEvent& event, std::string_view expected_id);

}  // namespace moraven::tax_events
