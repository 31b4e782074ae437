/*
 * Builds the text keys by which expenses that can affect each other are found: a role prefix
 * followed by a partner key or an invoice number. Some roles follow from the receipt alone, others
 * from its settlement. counterpart_of_role turns a key into the one that the other side of the
 * pair would carry.
 */
#include "settlements/partner_roles.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "settlements/amounts.hpp"
#include "tax/cents.hpp"
#include "tax/receipt_class.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::settlements {

namespace {

using records::EntryKind;
using records::Receipt;

// Each pair of roles, first the one whose holders need the other's.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kRoles = {{
    {"~open:", "~paid:"},
    {"~credit:", "~discount:"},
    {"~names:", "~named:"},
}};

// Whether the settlement may leave an open part beside a paid one: it has
// an entry and does not pay the whole receipt as it stands.
bool may_leave_an_open_part(const Receipt& receipt, const records::Settlement& settlement) {
  if (settlement.entries.empty()) return false;
  // Advances settle part of the invoice outside its entries, so the sum below could not prove it
  // fully paid.
  if (!settlement.advances.empty() || !invoice_advance_refs(receipt).empty()) return true;
  std::int64_t paid = 0;
  for (const records::Entry& entry : settlement.entries)
    if (entry.kind != EntryKind::repayment) paid = tax::add_saturating(paid, entry.amountCents);
  // Any difference counts, overpayment included. For a gross of 11900 cents, entries of 11600 and
  // 300 give false and a single 10000 gives true.
  return paid != gross_cents(receipt);
}

bool has_discount(const records::Settlement& settlement) {
  return std::ranges::any_of(settlement.entries, [](const records::Entry& entry) {
    return entry.kind == EntryKind::discount && entry.amountCents != 0;
  });
}

void add_keys(std::span<const std::string_view> roles, std::span<const std::string> partner,
              std::vector<std::string>& keys) {
  // Each role is joined with each partner key, so two roles and three keys add six; without
  // partner keys nothing is added.
  for (std::string_view role : roles)
    for (const std::string& key : partner) keys.push_back(std::string(role) += key);
}

}  // namespace

bool is_credit(const Receipt& receipt) {
  return receipt.kind == "expense" && receipt.grossAmount < 0 && !tax::is_non_invoice_document(receipt);
}

// Drops separators and case so that spellings match: "re-12/7" becomes "RE127". Text without
// letters or digits gives an empty string.
std::string normalized_invoice_number(std::string_view text) {
  std::string out;
  for (char c : text)
    if (std::isalnum(static_cast<unsigned char>(c)) != 0)
      out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return out;
}

std::optional<std::string> stated_reference_number(const Receipt& credit) {
  if (credit.extractionSource != "zugferd" && credit.extractionSource != "xrechnung") return std::nullopt;
  if (!credit.extractedText) return std::nullopt;
  static constexpr std::string_view lead = "Bezug auf Rechnung: ";
  std::string_view text = *credit.extractedText;
  // The first line starting with the lead decides, and later ones are not read. A last line
  // without a line break is still examined before the loop ends.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (line.starts_with(lead)) return normalized_invoice_number(line.substr(lead.size()));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// Works in both directions: "~paid:x" gives "~open:x" and the reverse. A key without a known
// prefix gives none.
std::optional<std::string> counterpart_of_role(std::string_view key) {
  for (const auto& [needs, needed] : kRoles) {
    if (key.starts_with(needs)) return std::string(needed) += key.substr(needs.size());
    if (key.starts_with(needed)) return std::string(needs) += key.substr(needed.size());
  }
  return std::nullopt;
}

void add_receipt_role_keys(const Receipt& receipt, std::span<const std::string> partner,
                           std::vector<std::string>& keys) {
  if (receipt.kind != "expense") return;
  // A credit that names an invoice number depends on whether an expense
  // of its partner carries that number, whatever that expense's partner is.
  keys.push_back(std::string(kRoles[2].second) += normalized_invoice_number(receipt.invoiceNumber));
  if (auto reference = stated_reference_number(receipt))
    keys.push_back(std::string(kRoles[2].first) += *reference);
  std::vector<std::string_view> roles;
  // A gross of zero or less gives no "~paid:" role, so a credit never gets it.
  if (gross_cents(receipt) > 0) roles.push_back(kRoles[0].second);
  if (is_credit(receipt)) roles.push_back(kRoles[1].first);
  add_keys(roles, partner, keys);
}

// The views point at constants, so they may outlive both arguments.
std::vector<std::string_view> settlement_roles(const Receipt& receipt, const records::Settlement& settlement) {
  std::vector<std::string_view> roles;
  if (receipt.kind != "expense") return roles;
  // Without deductible VAT an open part takes no role, however little was paid.
  if (tax::euro_cents(receipt.deductibleVatAmount) != 0 && may_leave_an_open_part(receipt, settlement))
    roles.push_back(kRoles[0].first);
  if (has_discount(settlement)) roles.push_back(kRoles[1].second);
  return roles;
}

void add_settlement_role_keys(const Receipt& receipt, const records::Settlement& settlement,
                              std::span<const std::string> partner, std::vector<std::string>& keys) {
  // Adds only "~open:" and "~discount:" keys; the invoice number keys come from the receipt.
  add_keys(settlement_roles(receipt, settlement), partner, keys);
}

}  // namespace moraven::settlements
