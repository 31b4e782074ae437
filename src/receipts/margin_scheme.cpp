/*
 * Works out sales taxed on their margin: which expenses can be resold, how much of each purchase
 * price issued invoices have used up, and what margin and VAT each sold line carries.
 * margin_sold_by_purchase is the centre: it adds up the purchase prices stated on counted invoices
 * and takes back those of returned goods. margin_issue_checks uses it to refuse an invoice that
 * overdraws a purchase, and margin_purchase_balances to list purchases with something left.
 * margin_sale_rows stands apart and lists the lines of a period. Sums and comparisons of money are
 * made in whole cents, and no state is kept between calls.
 */
#include "receipts/margin_scheme.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

#include "i18n/format.hpp"
#include "i18n/language.hpp"
#include "i18n/translate.hpp"
#include "receipts/credit_notes.hpp"
#include "records/money.hpp"
#include "settlements/supersession.hpp"
#include "tax/receipt_class.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::receipts {

namespace {

using tax::euro_cents;

std::uint8_t variant_of(const Receipt& receipt) {
  return static_cast<std::uint8_t>(tax::issued_invoice_variant(receipt));
}

std::int64_t margin_of(const MarginLine& line, std::uint8_t variant) {
  return tax::margin_of_sale(line.netAmount, line.margin, variant);
}

// Invoices whose margin sales count: final, not cancelled, no advance invoice.
bool counts_as_sale(const Receipt& r, const std::set<std::string>& cancelled,
                    const std::optional<std::string>& bound) {
  return tax::is_final_outgoing_invoice(r) && !cancelled.contains(r.id) && !tax::is_advance_invoice(r) &&
         tax::check_receipt_before_bound(r, bound);
}

// Lines naming the same purchase add up: 3000 and 2000 cents give one entry of 5000. Lines without
// a purchase are left out. With covering_only, a line counts only if it reaches the full sale
// price, which is how a credit note shows that goods came back.
std::map<std::string, std::int64_t> prices_by_purchase(const Receipt& receipt, bool covering_only) {
  std::map<std::string, std::int64_t> prices;
  for (const MarginLine& line : margin_lines_of(receipt))
    if (line.purchaseReceiptId && (!covering_only || covers_sale_price(line)))
      prices[*line.purchaseReceiptId] += line.purchasePriceCents;
  return prices;
}

// Splits at whitespace and joins with single spaces, so an empty part leaves no gap: "Omega
// GmbH", "" and "2026-02-10" become "Omega GmbH 2026-02-10".
std::string collapsed_words(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) {
    std::istringstream words{std::string(part)};
    for (std::string word; words >> word;) joined += (joined.empty() ? "" : " ") + word;
  }
  return joined;
}

}  // namespace

// Goods bought in euros with no VAT shown or deductible. Intra-EU supplies and reverse charge are
// ruled out by their tax case, since their VAT amount can be zero too.
bool is_margin_purchase(const Receipt& r) {
  return r.kind == "expense" && !tax::is_invoice_draft(r) && r.category == "Wareneinkauf" &&
         r.currency == "EUR" && r.grossAmount > 0 && euro_cents(r.vatAmount) == 0 &&
         euro_cents(r.deductibleVatAmount) == 0 && r.taxCase != "intra-eu-supply" &&
         r.taxCase != "reverse-charge" && !r.taxPayment && !r.asset;
}

bool has_margin_lines(const Receipt& receipt) { return !margin_lines_of(receipt).empty(); }

std::int64_t margin_line_cents(const Receipt& receipt) {
  std::int64_t sum = 0;
  for (const MarginLine& line : margin_lines_of(receipt)) sum += euro_cents(line.netAmount);
  return sum;
}

// What the document charges outside its margin lines. The gross amount is taken without its sign,
// as a credit note's may be negative: -119.00 with margin lines of 100.00 gives 11900 - 10000 =
// 1900.
std::int64_t non_margin_cents(const Receipt& receipt) {
  return std::llabs(euro_cents(receipt.grossAmount)) - margin_line_cents(receipt);
}

// The margin is worked out for each line and then added, so a line sold at a loss is judged by
// itself and not netted beforehand.
std::int64_t taxed_margin_cents(const Receipt& receipt) {
  const std::uint8_t variant = variant_of(receipt);
  std::int64_t sum = 0;
  for (const MarginLine& line : margin_lines_of(receipt)) sum += margin_of(line, variant);
  return sum;
}

// Tells a full return from a price reduction. With a salePrice of 100.00, a line of 100.00 covers
// it and one of 40.00 does not. Without a finite salePrice the answer is false, so no return is
// assumed.
bool covers_sale_price(const MarginLine& line) {
  const std::optional<double> sale = tax::finite_json_number(&line.margin, "salePrice");
  return sale && euro_cents(line.netAmount) >= euro_cents(*sale);
}

// Checks the form of the lines first, then whether the purchases they name can bear them. The
// first failure is reported, in line order.
Status margin_issue_checks(std::span<const Receipt> live, const Receipt& receipt) {
  const std::vector<MarginLine> lines = margin_lines_of(receipt);
  if (lines.empty() || tax::is_non_invoice_document(receipt)) return {};
  if (receipt.taxCase != "standard" || receipt.currency != "EUR")
    return fail(i18n::translate("core-receipts.marginOnlyStandardEur"));
  // A line stands for one item with its own purchase price, so any quantity other than 1 is
  // refused.
  for (const MarginLine& line : lines)
    if (line.quantity != 1 || line.purchasePriceCents < 0)
      return fail(i18n::translate("core-receipts.invoiceDataIncomplete"));
  // Other document types, such as credit notes, do not draw on a purchase, so the checks below do
  // not concern them.
  if (tax::document_type_of(receipt) != "invoice") return {};
  // The receipt's own id is left out, or an already stored version of it would count against
  // itself.
  const auto sold = margin_sold_by_purchase(live, receipt.id, std::nullopt);
  std::map<std::string, std::int64_t> stated;
  for (const MarginLine& line : lines) {
    if (!line.purchaseReceiptId) continue;
    const Receipt* purchase = tax::find_receipt_by_id(live, *line.purchaseReceiptId);
    if (purchase == nullptr)
      return fail(
          i18n::translate("core-receipts.marginPurchaseMissing", {{"line", line.description.value_or("")}}));
    if (!is_margin_purchase(*purchase))
      return fail(i18n::translate("core-receipts.marginPurchaseNotResellable",
                                  {{"vendor", purchase->vendor}, {"number", purchase->invoiceNumber}}));
    // An advance invoice must name a purchase fit for resale but uses none of it up, in line with
    // counts_as_sale.
    if (tax::is_advance_invoice(receipt)) continue;
    // The total runs over all lines of this receipt that name the purchase. With 10000 bought and
    // 6000 sold, 4000 are left: a first line of 2500 passes, a second brings the total to 5000 and
    // is refused. Using up exactly what is left is allowed.
    const std::int64_t total = stated[purchase->id] += line.purchasePriceCents;
    const auto used = sold.find(purchase->id);
    const std::int64_t left = euro_cents(purchase->grossAmount) - (used == sold.end() ? 0 : used->second);
    if (total > left) {
      const i18n::Language language = i18n::interface_language();
      return fail(i18n::translate("core-receipts.marginPurchaseOversold",
                                  {{"vendor", purchase->vendor},
                                   {"number", purchase->invoiceNumber},
                                   {"left", i18n::format_money(language, left)},
                                   {"stated", i18n::format_money(language, total)}}));
    }
  }
  return {};
}

// Two passes: the first adds the purchase prices stated on counted invoices, the second subtracts
// what credit notes bring back. The bound applies to both, so a return outside it leaves the sale
// standing.
std::map<std::string, std::int64_t> margin_sold_by_purchase(std::span<const Receipt> receipts,
                                                            std::optional<std::string_view> excluded_id,
                                                            const std::optional<std::string>& bound) {
  const std::set<std::string> cancelled = settlements::cancelled_receipt_ids(receipts);
  std::map<std::string, std::int64_t> sold;
  for (const Receipt& r : receipts) {
    // Without an excluded id the comparison is false for every receipt, so none is skipped by it.
    if (!counts_as_sale(r, cancelled, bound) || r.id == excluded_id) continue;
    for (const auto& [id, cents] : prices_by_purchase(r, false)) sold[id] += cents;
  }
  for (const CreditNoteGroup& group : credit_notes_by_invoice(receipts, cancelled, {})) {
    const Receipt* invoice = tax::find_receipt_by_id(receipts, group.invoiceId);
    if (invoice == nullptr || !counts_as_sale(*invoice, cancelled, bound)) continue;
    // All credit notes of an invoice are added up before the cap below, so that together they
    // cannot give back more than the invoice stated.
    std::map<std::string, std::int64_t> taken;
    for (const Receipt* note : group.creditNotes)
      if (tax::check_receipt_before_bound(*note, bound))
        for (const auto& [id, cents] : prices_by_purchase(*note, true)) taken[id] += cents;
    const auto own = prices_by_purchase(*invoice, false);
    for (const auto& [id, cents] : taken) {
      auto entry = sold.find(id);
      if (entry == sold.end()) continue;
      const auto stated = own.find(id);
      // If the invoice states 5000 for a purchase and two notes each return 5000, taken is 10000
      // but back is 5000. A purchase the invoice does not name gives back nothing.
      const std::int64_t back = std::min(cents, stated == own.end() ? 0 : stated->second);
      entry->second = std::max<std::int64_t>(entry->second - back, 0);
    }
  }
  return sold;
}

// Purchases used up in full are dropped. One of 10000 cents with 6000 sold is listed with both
// figures, and the remainder is left to the caller.
std::vector<MarginPurchaseBalance> margin_purchase_balances(std::span<const Receipt> receipts,
                                                            std::optional<std::string_view> excluded_id,
                                                            const std::optional<std::string>& bound) {
  const auto sold = margin_sold_by_purchase(receipts, excluded_id, bound);
  std::vector<MarginPurchaseBalance> balances;
  for (const Receipt& r : receipts) {
    if (!is_margin_purchase(r) || !tax::check_receipt_before_bound(r, bound)) continue;
    const std::int64_t gross = euro_cents(r.grossAmount);
    const auto used = sold.find(r.id);
    const std::int64_t sold_cents = used == sold.end() ? 0 : used->second;
    if (sold_cents < gross)
      balances.push_back({r.id, r.vendor, r.purpose, r.invoiceNumber, r.invoiceDate, gross, sold_cents});
  }
  return balances;
}

// Both ends of the period are included. Dates are compared as text, which is right for the
// year-month-day form.
std::vector<MarginSaleRow> margin_sale_rows(std::span<const Receipt> receipts, std::string_view first,
                                            std::string_view last) {
  std::vector<MarginSaleRow> rows;
  for (const Receipt& r : receipts) {
    if (r.kind != "income" || !tax::is_issued_invoice_with_document(r) || tax::is_advance_invoice(r) ||
        r.invoiceDate < first || r.invoiceDate > last)
      continue;
    const std::uint8_t variant = variant_of(r);
    const bool credit_note = tax::issued_invoice_variant(r) == tax::IssuedInvoiceVariant::credit_note;
    // Line amounts carry no sign of their own here, so the sign of the gross amount is put on
    // every amount of the row. A gross of zero counts as positive.
    const std::int64_t sign = r.grossAmount >= 0 ? 1 : -1;
    for (const MarginLine& line : margin_lines_of(r)) {
      const std::int64_t margin = margin_of(line, variant);
      // The margin includes its VAT at 19 percent: 11900 holds 1900 of VAT and 10000 net. The net
      // part is later taken as margin minus VAT, so both add up to the margin despite rounding.
      const std::int64_t vat = records::round_to_cents(static_cast<double>(margin) * 19.0 / 119.0);
      std::string purchase;
      if (line.purchaseReceiptId)
        if (const Receipt* bought = tax::find_receipt_by_id(receipts, *line.purchaseReceiptId))
          purchase = collapsed_words({bought->vendor, bought->invoiceNumber, bought->invoiceDate});
      // A credit note that only lowers the price leaves the goods sold, so no purchase price is
      // reversed. For goods bought at 6000 and sold at 10000, a credit of 10000 carries the 6000
      // and one of 4000 carries 0.
      const std::int64_t price = credit_note && !covers_sale_price(line) ? 0 : line.purchasePriceCents;
      rows.push_back({r.invoiceDate, r.invoiceNumber, r.vendor, line.description.value_or(""),
                      std::move(purchase), sign * euro_cents(line.netAmount), sign * price,
                      sign * (margin - vat), sign * vat});
    }
  }
  // Lines of one invoice have equal keys, and the stable sort keeps them in document order.
  // Numbers are compared as text, so "10" comes before "9".
  std::stable_sort(rows.begin(), rows.end(), [](const MarginSaleRow& a, const MarginSaleRow& b) {
    return std::tie(a.invoiceDate, a.invoiceNumber) < std::tie(b.invoiceDate, b.invoiceNumber);
  });
  return rows;
}

}  // namespace moraven::receipts
