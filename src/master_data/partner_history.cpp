/*
 * Turns receipts, settlement state and partners into two views: one partner's timeline and the
 * turnover per partner. The two body functions load the data from the workspace and hand it to the
 * functions that do the work on plain values. The timeline gathers document and mail rows receipt
 * by receipt, then payment rows from the settlement's slices, and sorts them by the text key from
 * history_sort_key. Both views ask recipient_partner whose receipt it is, so they agree on the
 * owner.
 */
#include "master_data/partner_history.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <set>

#include "master_data/matching.hpp"
#include "master_data/tables.hpp"
#include "receipts/rows.hpp"
#include "receipts/settlement_reads.hpp"
#include "settlements/replay.hpp"
#include "tax/document_chain.hpp"
#include "tax/receipt_class.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::master_data {

namespace {

using records::PartnerHistoryEntry;
using records::Receipt;

// A missing key and a value that is not a string both come back as nullopt, so callers need no
// separate type check.
std::optional<std::string> text_member(const records::Value& object, std::string_view key) {
  const records::Value* value = object.find(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->as_string();
}

// Cancellation documents that were issued, by the receipt they cancel.
std::set<std::string> cancelled_ids(std::span<const Receipt> receipts) {
  std::set<std::string> ids;
  // Until a cancellation has a stored document, the receipt it names does not count as cancelled
  // and may still show an open amount.
  for (const Receipt& receipt : receipts)
    if (receipt.cancelsReceiptId && receipt.invoiceData && tax::has_stored_document(receipt))
      ids.insert(*receipt.cancelsReceiptId);
  return ids;
}

// Either sign is enough: the link to a cancelled receipt, or the document type, which is read when
// invoice data exists.
bool is_cancellation(const Receipt& receipt) {
  return receipt.cancelsReceiptId.has_value() ||
         (receipt.invoiceData && tax::document_type_of(receipt) == "cancellation");
}

// The purpose comes first, then one entry per invoice line. A line with neither text still adds an
// empty string, so the entries keep step with the lines.
std::vector<std::string> positions_of(const Receipt& receipt) {
  std::vector<std::string> positions;
  if (receipt.purpose && !receipt.purpose->empty()) positions.push_back(*receipt.purpose);
  for (const records::Value& line : tax::invoice_lines_of(receipt)) {
    std::string text;
    if (line.is_object()) {
      for (std::string_view key : {"description", "details"}) {
        auto part = text_member(line, key);
        if (!part || part->empty()) continue;
        if (!text.empty()) text += " \u00b7 ";
        text += *part;
      }
    }
    positions.push_back(std::move(text));
  }
  return positions;
}

// What is still open of a receipt; a contradicting settlement counts as unpaid.
std::optional<std::int64_t> open_cents_of(const Receipt& receipt, const settlements::SettlementState& state,
                                          bool cancelled) {
  // No value means that an open amount does not apply, as for a foreign currency or a gross of
  // zero or less.
  if (receipt.currency != "EUR" || receipt.grossAmount <= 0) return std::nullopt;
  // Income is considered whatever its status; other kinds must be filed as "Abgelegt".
  if (receipt.kind != "income" && receipt.status != "Abgelegt") return std::nullopt;
  if (tax::is_non_invoice_document(receipt) || is_cancellation(receipt) || cancelled) return std::nullopt;
  // Without a usable summary row the whole gross is open: 119.00 gives 11900. With 5000 cents
  // paid, the row's remainder gives 6900.
  const settlements::ReceiptPaymentSummary* row = settlements::payment_summary_for(state, receipt.id);
  const std::int64_t open = row != nullptr && !row->conflicted ? row->remainingAmountCents
                                                                : tax::euro_cents(receipt.grossAmount);
  // A receipt paid in full or overpaid yields no value instead of zero or a negative number.
  if (open < 1) return std::nullopt;
  return open;
}

// Reads exactly `count` digits and gives -1 when the text ends early or holds another character,
// so it can be called before the length is known.
int digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Seconds since 1970 of an RFC 3339 date-time with its offset, when the text is one.
std::optional<std::time_t> offset_instant(std::string_view text) {
  const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  // The length test has to stay first: it makes the fixed indexes below valid, and text[19] after
  // them. Second 60 is let through for leap seconds.
  if (text.size() < 20 || year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 60 || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  std::size_t at = 19;
  // A fraction needs at least one digit after the point; it is skipped and does not reach the
  // result.
  if (text[at] == '.') {
    ++at;
    const std::size_t first = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    if (at == first) return std::nullopt;
  }
  std::int64_t offset = 0;
  // The zone is all the remaining text, so anything trailing after it makes the whole text fail.
  const std::string_view zone = text.substr(at);
  if (zone != "Z" && zone != "z") {
    const int hours = digits(zone, 1, 2), minutes = digits(zone, 4, 2);
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' || hours < 0 || hours > 23 ||
        minutes < 0 || minutes > 59)
      return std::nullopt;
    // "+02:00" becomes 7200 and "-01:00" becomes -3600.
    offset = (zone[0] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
  }
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // timegm reads the fields as UTC, so the offset is taken off: 10:15:30+02:00 is 08:15:30 UTC.
  return timegm(&parts) - offset;
}

}  // namespace

// Both kinds of key start with the same fixed-width layout, so comparing them as text orders them
// by time. A date-time without an offset also takes the fallback and gets the suffix.
std::string history_sort_key(std::string_view at) {
  if (const auto instant = offset_instant(at)) {
    std::tm local{};
    localtime_r(&*instant, &local);
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) > 0) return text;
  }
  return std::string(at) + "T23:59:59";
}

// Rows are added as documents with their mails first and payments last; the stable sort relies on
// this order for equal keys.
std::vector<PartnerHistoryEntry> partner_document_history(std::span<const Receipt> receipts,
                                                          const settlements::SettlementState& state,
                                                          std::span<const records::Customer> partners,
                                                          std::string_view partner_id) {
  PartnerIndex index = index_partners(partners);
  const std::set<std::string> cancelled = cancelled_ids(receipts);
  std::vector<PartnerHistoryEntry> rows;
  std::set<std::string> documents;
  for (const Receipt& receipt : receipts) {
    // Leaving drafts out here also keeps their ids out of `documents`, so their payments do not
    // appear either.
    if (tax::is_invoice_draft(receipt)) continue;
    if (recipient_partner(index, receipt) != partner_id) continue;
    documents.insert(receipt.id);
    const bool is_cancelled = cancelled.contains(receipt.id);
    // The creation time serves when it falls on the invoice date. An invoice dated 2026-03-01 but
    // created on 2026-03-05 is placed by its bare date, at the end of 1 March.
    const std::string at =
        receipt.createdAt.starts_with(receipt.invoiceDate) ? receipt.createdAt : receipt.invoiceDate;
    std::optional<double> amount;
    if (!tax::is_delivery_note(receipt)) amount = receipt.grossAmount;
    PartnerHistoryEntry document =
        tax::partner_document_history_row(receipt, is_cancelled, receipt.invoiceDate, at, "document", amount,
                                          open_cents_of(receipt, state, is_cancelled), std::nullopt);
    document.positions = positions_of(receipt);
    rows.push_back(std::move(document));
    const records::Value* history = tax::invoice_data_field(receipt, "deliveryHistory");
    if (history == nullptr || !history->is_array()) continue;
    for (const records::Value& delivery : history->as_array()) {
      // A missing status is an empty optional, which also differs from "sent", so such a delivery
      // is skipped.
      if (!delivery.is_object() || text_member(delivery, "status") != "sent") continue;
      auto sent = text_member(delivery, "createdAt");
      if (!sent) continue;
      rows.push_back(tax::partner_document_history_row(receipt, is_cancelled, sent->substr(0, 10), *sent,
                                                       "mail", std::nullopt, std::nullopt,
                                                       text_member(delivery, "reminderKind")));
    }
  }
  // Payments are picked by the ids collected above; a slice without a payment date has no place in
  // the timeline.
  for (const tax::SettledReceipt& part : state.paymentSlices) {
    if (!part.paymentDate || !documents.contains(part.receipt.id)) continue;
    PartnerHistoryEntry payment =
        tax::partner_document_history_row(part.receipt, false, *part.paymentDate, *part.paymentDate,
                                          "payment", tax::gross_eur(part), std::nullopt, std::nullopt);
    // The row was built from the receipt, so type and currency are replaced: the amount is in
    // euros even when the receipt is not.
    payment.documentType = "receipt";
    payment.currency = "EUR";
    rows.push_back(std::move(payment));
  }
  // Each entry's key once, then the entries by it; equal keys keep their order.
  std::vector<std::pair<std::string, std::size_t>> keys;
  for (std::size_t i = 0; i < rows.size(); ++i) keys.emplace_back(history_sort_key(rows[i].at), i);
  // Only the keys are sorted; `rows` stays in place, so each index still finds its entry when it
  // is moved out.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<PartnerHistoryEntry> sorted;
  sorted.reserve(rows.size());
  for (const auto& [key, i] : keys) sorted.push_back(std::move(rows[i]));
  return sorted;
}

// The year is passed on as text; the lambda borrows the index, which outlives the call.
std::map<std::string, tax::PartnerRevenue> partner_revenue_rows(const settlements::SettlementState& state,
                                                                std::span<const records::Customer> partners,
                                                                std::string_view year) {
  PartnerIndex index = index_partners(partners);
  return tax::revenue_by_partner(
      state.paymentSlices, [&](const Receipt& receipt) { return recipient_partner(index, receipt); }, year);
}

// Guard and connection stay in scope until the return. Receipts must be read before the settlement
// state, which is computed from them, and a step that fails ends the function with its error.
Result<std::vector<PartnerHistoryEntry>> partner_record_body(storage::Storage& storage, std::string_view id) {
  auto guard = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  auto receipts = TRY(receipts::list_live_receipts(connection.connection()));
  auto state = TRY(settlements::settlement_state_for(connection.connection(), receipts, receipts::settlement_reads()));
  auto partners = TRY(load_partners(connection.connection()));
  return partner_document_history(receipts, state, partners, id);
}

// Loads the same data in the same order as partner_record_body; the receipts serve here just to
// compute the state.
Result<std::map<std::string, tax::PartnerRevenue>> partner_revenue_body(storage::Storage& storage,
                                                                        std::string_view year) {
  auto guard = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  auto receipts = TRY(receipts::list_live_receipts(connection.connection()));
  auto state = TRY(settlements::settlement_state_for(connection.connection(), receipts, receipts::settlement_reads()));
  auto partners = TRY(load_partners(connection.connection()));
  return partner_revenue_rows(state, partners, year);
}

}  // namespace moraven::master_data
