#pragma once
// The margin scheme for second-hand goods: purchases bought without VAT that
// may be resold taxing only the margin, the margin lines of issued
// documents, the checks an invoice with such lines must pass, how much of
// each purchase is already sold, and the sale rows of a period.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/payment_views.hpp"
#include "records/receipt.hpp"
#include "tax/receipt_selection.hpp"

namespace moraven::receipts {

using records::Receipt;
using tax::margin_lines_of;
using tax::MarginLine;
using MarginPurchaseBalance = records::MarginPurchase;

// An expense in "Wareneinkauf", in euros, without VAT, that is no draft and
// carries neither a tax payment nor an asset.
bool is_margin_purchase(const Receipt& receipt);
bool has_margin_lines(const Receipt& receipt);

// The margin lines' amounts in cents.
std::int64_t margin_line_cents(const Receipt& receipt);
// The part of the gross outside the margin scheme.
std::int64_t non_margin_cents(const Receipt& receipt);
// The margin that the lines tax, for the document's variant.
std::int64_t taxed_margin_cents(const Receipt& receipt);
// The line bills at least the item's whole sale price.
bool covers_sale_price(const MarginLine& line);

// Refusals of an issued document with margin lines, against the live receipts.
[[nodiscard]] Status margin_issue_checks(std::span<const Receipt> live, const Receipt& receipt);

// Purchase id -> purchase price already used by sales, less items taken back
// by credit notes; invoices dated after the bound do not count.
std::map<std::string, std::int64_t> margin_sold_by_purchase(std::span<const Receipt> receipts,
                                                            std::optional<std::string_view> excluded_id,
                                                            const std::optional<std::string>& bound);
// The margin purchases not yet wholly sold, in the order of the receipts.
std::vector<MarginPurchaseBalance> margin_purchase_balances(std::span<const Receipt> receipts,
                                                            std::optional<std::string_view> excluded_id,
                                                            const std::optional<std::string>& bound);

// One sold margin item of a period; amounts carry the document's sign.
struct MarginSaleRow {
  std::string invoiceDate;
  std::string invoiceNumber;
  std::string vendor;
  std::string description;
  std::string purchase;
  std::int64_t saleCents = 0;
  std::int64_t purchaseCents = 0;
  std::int64_t marginNetCents = 0;
  std::int64_t vatCents = 0;
  friend bool operator==(const MarginSaleRow&, const MarginSaleRow&) = default;
};
// The sold margin items of issued documents dated within [first, last],
// by invoice date, then invoice number.
std::vector<MarginSaleRow> margin_sale_rows(std::span<const Receipt> receipts, std::string_view first,
                                            std::string_view last);

}  // namespace moraven::receipts
