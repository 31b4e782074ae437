#pragma once
// The one check every settlement passes before it is stored or used, from
// the payment dialog, from a bank line or from another device, and the two
// small helpers writers build settlements with.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/settlement.hpp"

namespace moraven::settlements {

// Success, or the first broken rule's message in the interface language.
[[nodiscard]] Status validate_settlement(const records::Settlement& settlement);

// A new entry with a fresh random id; every optional field absent.
[[nodiscard]] records::Entry new_settlement_entry(records::EntryKind kind, std::string date,
                                                  std::int64_t amount_cents);

// The entries without those of the given ids and without a discount of the
// same date that directly follows a removed entry.
[[nodiscard]] std::vector<records::Entry> remove_settlement_entries(std::vector<records::Entry> entries,
                                                                    const std::set<std::string>& ids);

}  // namespace moraven::settlements
