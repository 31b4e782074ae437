/*
 * Answers questions from the deliveryHistory array in a receipt's invoice data. The log for one
 * year first collects receipt ids from the database, then loads each receipt and turns its usable
 * entries into sorted rows. The other functions work on data already in memory: they find the last
 * invoice entry, a dispatch of given types or the highest sent reminder charge. Entries that are
 * not objects are passed over, and a text member of the wrong type counts as absent.
 */
#include "receipts/delivery.hpp"

#include <algorithm>
#include <string>

#include "receipts/rows.hpp"
#include "records/money.hpp"
#include "tax/receipt_class.hpp"
#include "vault/events.hpp"

namespace moraven::receipts {

namespace {

// Null stands both for a missing field and for one that is not an array. The result is a pointer
// and no copy, so keep the receipt alive while using it.
const records::Array* history_of(const Receipt& receipt) {
  const records::Value* history = tax::invoice_data_field(receipt, "deliveryHistory");
  if (history == nullptr || !history->is_array()) return nullptr;
  return &history->as_array();
}

std::optional<std::string> text_member(const records::Value& entry, std::string_view key) {
  const records::Value* v = entry.find(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->as_string();
}

// The year as written: an RFC 3339 text carries its own offset, so its date is
// already that of its time zone, whatever the machine's zone.
std::string year_of(const std::string& created_at) {
  if (vault::parse_rfc3339_millis(created_at)) return std::to_string(std::stoi(created_at.substr(0, 4)));
  // Text that does not parse is still matched by its first four characters; shorter text comes
  // back whole.
  return created_at.substr(0, 4);
}

}  // namespace

Result<std::vector<DeliveryLogRow>> build_delivery_log(database::Connection& connection,
                                                       std::string_view year) {
  std::vector<std::string> ids;
  {
    // The inner scope ends the statement before the receipts are loaded one by one. A history that
    // is missing or not an array yields NULL or 0 here, so neither passes the > 0 test.
    auto statement = TRY(
        connection.prepare("SELECT id FROM receipts WHERE deleted_at IS NULL AND invoice_json IS NOT NULL\n"
                           "           AND json_array_length(invoice_json, '$.deliveryHistory') > 0"));
    while (TRY(statement.step())) ids.push_back(TRY(statement.text(0)));
  }
  std::vector<DeliveryLogRow> rows;
  for (const auto& id : ids) {
    const auto receipt = TRY(fetch_live_receipt(connection, id));
    if (!receipt) continue;
    const std::string document_type(tax::document_type_of(*receipt));
    const records::Array* history = history_of(*receipt);
    if (history == nullptr) continue;
    for (const auto& entry : *history) {
      if (!entry.is_object()) continue;
      auto attempt = text_member(entry, "id");
      auto created = text_member(entry, "createdAt");
      auto kind = text_member(entry, "type");
      auto status = text_member(entry, "status");
      // These four members are required; the other text members may be absent and stay empty in
      // the row.
      if (!attempt || !created || !kind || !status) continue;
      if (year_of(*created) != year) continue;
      const records::Value* undeliverable = entry.find("undeliverable");
      rows.push_back({receipt->id, document_type, receipt->invoiceNumber, receipt->vendor, *attempt, *created,
                      *kind, text_member(entry, "reminderKind"), *status, text_member(entry, "channel"),
                      text_member(entry, "recipient"), text_member(entry, "error"),
                      undeliverable != nullptr && undeliverable->is_bool() && undeliverable->as_bool(),
                      text_member(entry, "repliedAt")});
    }
  }
  // Newest first by the text of createdAt, not by the instant it denotes; equal texts are ordered
  // by ascending attempt id.
  std::stable_sort(rows.begin(), rows.end(), [](const DeliveryLogRow& a, const DeliveryLogRow& b) {
    if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
    return a.attemptId < b.attemptId;
  });
  return rows;
}

std::optional<records::Value> last_invoice_delivery(const Receipt& receipt) {
  const records::Array* history = history_of(receipt);
  if (history == nullptr) return std::nullopt;
  // Last means last in the array; createdAt is not consulted. The entry is returned as a copy.
  for (auto it = history->rbegin(); it != history->rend(); ++it)
    if (it->is_object() && text_member(*it, "type") == "invoice") return *it;
  return std::nullopt;
}

bool has_recorded_dispatch(const Receipt& receipt, std::initializer_list<std::string_view> types) {
  const records::Array* history = history_of(receipt);
  if (history == nullptr) return false;
  for (const auto& entry : *history) {
    if (!entry.is_object()) continue;
    const auto type = text_member(entry, "type");
    if (!type || std::find(types.begin(), types.end(), std::string_view(*type)) == types.end()) continue;
    // An absent status differs from "failed" too, so such an entry counts as dispatched. A failed
    // entry without a channel does not end the search, as a later one may still count.
    if (text_member(entry, "status") != "failed") return true;
    if (text_member(entry, "channel")) return true;
  }
  return false;
}

std::int64_t max_sent_reminder_charges(std::span<const records::Value> entries, std::int64_t start_cents) {
  std::int64_t highest = start_cents;
  for (const auto& entry : entries) {
    if (!entry.is_object() || text_member(entry, "type") != "reminder" ||
        text_member(entry, "status") != "sent")
      continue;
    const records::Value* charges = entry.find("reminderCharges");
    if (charges == nullptr || !charges->is_number()) continue;
    // Charges are stored in euros: 7.5 becomes 750 cents.
    highest = std::max(highest, records::round_to_cents(charges->as_double() * 100));
  }
  return highest;
}

std::optional<std::int64_t> sent_reminder_charges(const Receipt& receipt) {
  if (receipt.kind != "income" || receipt.currency != "EUR" || !receipt.invoiceData ||
      !receipt.invoiceData->is_object())
    return std::nullopt;
  const records::Array* history = history_of(receipt);
  if (history == nullptr) return std::nullopt;
  const std::int64_t highest = max_sent_reminder_charges(*history, 0);
  // Starting from 0 makes "no sent reminder" and "only free reminders" the same answer, nullopt.
  if (highest > 0) return highest;
  return std::nullopt;
}

}  // namespace moraven::receipts
