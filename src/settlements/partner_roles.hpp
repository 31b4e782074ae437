#pragma once
// What ties an expense to other expenses of its partner in the projection,
// by the part each plays there: an open part that another paid expense of
// the partner may replace, the expenses that may replace it, a credit, the
// discounted expenses a credit may correct, and the invoice number a credit
// names. The readers' shared settlements and the writers' stored ties tie
// by these roles, so that an expense that plays none is replayed without
// its partner's.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/receipt.hpp"
#include "records/settlement.hpp"

namespace moraven::settlements {

// An expense that takes money back: a negative amount, and no quote, order
// confirmation or delivery note.
[[nodiscard]] bool is_credit(const records::Receipt& receipt);

// An invoice number in upper-case letters and digits alone.
[[nodiscard]] std::string normalized_invoice_number(std::string_view text);

// The invoice number an imported e-invoice credit names in its text, in
// upper-case letters and digits alone.
[[nodiscard]] std::optional<std::string> stated_reference_number(const records::Receipt& credit);

// A role key ties its holders to the holders of its counterpart alone: an
// expense that may have an open part replaced to those that may replace it,
// a credit to the discounted expenses, a credit that names an invoice number
// to the expenses that carry it, and back.
[[nodiscard]] std::optional<std::string> counterpart_of_role(std::string_view key);

// Adds the role keys the receipt has by what it is; `partner` are the keys
// of the receipt's partner.
void add_receipt_role_keys(const records::Receipt& receipt, std::span<const std::string> partner,
                           std::vector<std::string>& keys);

// The roles, without their partner, that a settlement of the receipt gives it.
[[nodiscard]] std::vector<std::string_view> settlement_roles(const records::Receipt& receipt,
                                                             const records::Settlement& settlement);

// Adds the role keys a settlement of the receipt gives it.
void add_settlement_role_keys(const records::Receipt& receipt, const records::Settlement& settlement,
                              std::span<const std::string> partner, std::vector<std::string>& keys);

}  // namespace moraven::settlements
