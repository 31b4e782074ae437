#include "settlements/stored_ties.hpp"

#include <algorithm>
#include <set>

#include "records/json.hpp"
#include "settlements/amounts.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::settlements {

namespace {

// What a tie names: "r:" a receipt, "e:" an entry, "k:" a link key, "s:" a
// series, "v:" a payment event.
std::string receipt_tie(std::string_view id) { return "r:" + std::string(id); }
std::string event_tie(std::string_view id) { return "v:" + std::string(id); }

constexpr std::string_view kReceiptSource = "receipt:";
constexpr std::string_view kEventSource = "event:";
// A tie that more than one receipt makes is marked on each of them by a row
// of this source, so that the closure looks up the other receipts of those
// ties alone.
constexpr std::string_view kSharedSource = "shared:";

// An event ties its receipt to the events it names as parents, so that a
// history whose parents are of another receipt is read with that one.
void add_event_ties(const records::PaymentEvent& event, std::vector<std::string>& ties) {
  const records::SettlementSet& change = settlement_change(event);
  ties.push_back(receipt_tie(change.receiptId));
  ties.push_back(event_tie(event.eventId));
  for (const std::string& parent : change.parents) ties.push_back(event_tie(parent));
  add_settlement_ties(change.settlement, ties);
}

Result<std::vector<std::string>> texts_of(database::Statement& statement) {
  std::vector<std::string> texts;
  while (TRY(statement.step())) texts.push_back(TRY(statement.text(0)));
  return texts;
}

// Marks anew which of the given ties (sorted, each once) more than one
// receipt makes.
Status mark_shared_ties(database::Connection& connection, const std::vector<std::string>& ties) {
  const std::string shared(kSharedSource);
  const std::string list = records::write_json(ties);
  TRY(connection.run("DELETE FROM settlement_ties WHERE tie IN (SELECT value FROM json_each(?2)) AND source = ?1",
                     {shared, list}));
  return connection.run(
      "INSERT OR IGNORE INTO settlement_ties(source, receipt_id, tie) "
      "SELECT DISTINCT ?1, receipt_id, tie FROM settlement_ties WHERE tie IN (SELECT tie FROM settlement_ties "
      "WHERE tie IN (SELECT value FROM json_each(?2)) GROUP BY tie HAVING MIN(receipt_id) <> MAX(receipt_id))",
      {shared, list});
}

// The owner and ties of a stored event: its receipt, or the receipt a
// damaged row still names; none when the row is gone or names none.
Result<std::string> event_ties_of(database::Connection& connection, std::string_view event_id,
                                  std::vector<std::string>& ties) {
  auto statement = TRY(connection.prepare("SELECT payload_json FROM payment_events WHERE event_id = ?1"));
  TRY(statement.bind_all({std::string(event_id)}));
  if (!TRY(statement.step())) return std::string();
  const std::string payload = TRY(statement.text(0));
  if (auto event = records::read_json<records::PaymentEvent>(payload)) {
    add_event_ties(*event, ties);
    return settlement_change(*event).receiptId;
  }
  auto named = named_receipt(payload);
  if (!named) return std::string();
  ties.push_back(receipt_tie(*named));
  ties.push_back(event_tie(event_id));
  return std::move(*named);
}

}  // namespace

void add_receipt_ties(const records::Receipt& r, const LinkKeys& link_keys, const LinkKeys& partner_keys,
                      std::vector<std::string>& ties) {
  ties.push_back(receipt_tie(r.id));
  std::vector<std::string> keys;
  link_keys(r, keys);
  // The projection compares expenses alone by their partner.
  if (r.kind == "expense") partner_keys(r, keys);
  for (std::string& key : keys) ties.push_back("k:" + std::move(key));
  if (r.cancelsReceiptId) ties.push_back(receipt_tie(*r.cancelsReceiptId));
  if (r.invoiceData && r.invoiceData->is_object()) {
    const records::Value* corrects = r.invoiceData->find("correctsReceiptId");
    if (corrects != nullptr && corrects->is_string()) ties.push_back(receipt_tie(corrects->as_string()));
  }
  for (const records::Value& ref : invoice_advance_refs(r))
    if (auto id = tax::json_text_field(&ref, "receiptId")) ties.push_back(receipt_tie(*id));
  const records::Value* recurrence = tax::invoice_data_field(r, "recurrence");
  if (recurrence != nullptr && recurrence->is_object())
    if (const records::Value* series = recurrence->find("seriesId"))
      ties.push_back("s:" + records::write_json(*series));
}

void add_settlement_ties(const records::Settlement& settlement, std::vector<std::string>& ties) {
  for (const std::string& advance : settlement.advances) ties.push_back(receipt_tie(advance));
  for (const records::Entry& entry : settlement.entries) {
    ties.push_back("e:" + entry.id);
    if (entry.offsetReceiptId) ties.push_back(receipt_tie(*entry.offsetReceiptId));
  }
}

Status refresh_settlement_ties(database::Connection& connection, const ReceiptReads& reads) {
  auto stale_rows = TRY(connection.prepare("SELECT DISTINCT source FROM stale_settlement_ties"));
  const std::vector<std::string> stale = TRY(texts_of(stale_rows));
  if (stale.empty()) return {};
  std::optional<LinkKeys> link_keys;
  std::optional<LinkKeys> partner_keys;
  std::vector<std::string> ties;
  std::vector<std::string> touched;  // the ties of the rows taken away and stored
  for (const std::string& source : stale) {
    auto removed = TRY(connection.prepare("DELETE FROM settlement_ties WHERE source = ?1 RETURNING tie"));
    TRY(removed.bind_all({source}));
    for (std::string& tie : TRY(texts_of(removed))) touched.push_back(std::move(tie));
    ties.clear();
    std::string owner;
    if (source.starts_with(kReceiptSource)) {
      auto receipt = TRY(reads.stored_receipt(connection, std::string_view(source).substr(kReceiptSource.size())));
      if (!receipt) continue;
      if (!link_keys) link_keys = TRY(reads.link_keys(connection));
      if (!partner_keys) partner_keys = TRY(reads.partner_keys(connection));
      add_receipt_ties(*receipt, *link_keys, *partner_keys, ties);
      owner = receipt->id;
    } else if (source.starts_with(kEventSource)) {
      owner = TRY(event_ties_of(connection, std::string_view(source).substr(kEventSource.size()), ties));
    }
    for (const std::string& tie : ties)
      TRY(connection.run("INSERT OR IGNORE INTO settlement_ties(source, receipt_id, tie) VALUES (?1, ?2, ?3)",
                         {source, owner, tie}));
    touched.insert(touched.end(), ties.begin(), ties.end());
  }
  std::ranges::sort(touched);
  touched.erase(std::ranges::unique(touched).begin(), touched.end());
  TRY(mark_shared_ties(connection, touched));
  return connection.run("DELETE FROM stale_settlement_ties");
}

Result<TiedReceipts> stored_receipts_tied_to(database::Connection& connection, const ReceiptReads& reads,
                                             std::span<const SettlementChange> changes) {
  TRY(refresh_settlement_ties(connection, reads));
  std::set<std::string> receipts;
  std::set<std::string> followed;
  std::vector<std::string> new_receipts;
  std::vector<std::string> new_ties;
  TiedReceipts tied;
  auto add_receipt = [&](std::string id) {
    if (receipts.insert(id).second) new_receipts.push_back(std::move(id));
  };
  // A tie no other receipt makes leads nowhere else; the ties of a next
  // settlement are not stored yet, so all of those are followed.
  auto add_tie = [&](std::string tie, bool shared) {
    if (tie.starts_with("r:")) add_receipt(tie.substr(2));
    if (shared && followed.insert(tie).second) new_ties.push_back(std::move(tie));
  };
  for (const SettlementChange& change : changes) {
    add_receipt(std::string(change.receiptId));
    if (change.next == nullptr) continue;
    std::vector<std::string> next_ties;
    add_settlement_ties(*change.next, next_ties);
    for (std::string& tie : next_ties) add_tie(std::move(tie), true);
  }
  while (!new_receipts.empty() || !new_ties.empty()) {
    if (!new_receipts.empty()) {
      // Every tied receipt passes here once, so the events are those of all.
      auto statement = TRY(connection.prepare(
          "SELECT tie, source FROM settlement_ties WHERE receipt_id IN (SELECT value FROM json_each(?1))"));
      TRY(statement.bind_all({records::write_json(std::exchange(new_receipts, {}))}));
      while (TRY(statement.step())) {
        const std::string source = TRY(statement.text(1));
        if (source.starts_with(kEventSource)) tied.eventIds.push_back(source.substr(kEventSource.size()));
        add_tie(TRY(statement.text(0)), source == kSharedSource);
      }
    }
    if (!new_ties.empty()) {
      auto statement = TRY(connection.prepare(
          "SELECT DISTINCT receipt_id FROM settlement_ties WHERE tie IN (SELECT value FROM json_each(?1))"));
      TRY(statement.bind_all({records::write_json(std::exchange(new_ties, {}))}));
      for (std::string& id : TRY(texts_of(statement))) add_receipt(std::move(id));
    }
  }
  tied.receiptIds.assign(receipts.begin(), receipts.end());
  std::ranges::sort(tied.eventIds);
  tied.eventIds.erase(std::ranges::unique(tied.eventIds).begin(), tied.eventIds.end());
  return tied;
}

Result<PaymentLog> load_payment_log_of(database::Connection& connection, const TiedReceipts& tied) {
  // A receipt's events sit together in the receipt index, where each event
  // id would need a page of its own. The ties decide which rows count: a
  // damaged row is of the receipt it still names, and such a row alone is
  // looked up by its id.
  PaymentLog log;
  std::vector<bool> read(tied.eventIds.size(), false);
  auto of_receipts = TRY(connection.prepare(
      "SELECT event_id, payload_json FROM payment_events "
      "WHERE json_extract(payload_json, '$.change.receiptId') IN (SELECT value FROM json_each(?1))"));
  TRY(of_receipts.bind_all({records::write_json(tied.receiptIds)}));
  while (TRY(of_receipts.step())) {
    const std::string id = TRY(of_receipts.text(0));
    const auto at = std::ranges::lower_bound(tied.eventIds, id);
    if (at == tied.eventIds.end() || *at != id) continue;
    read[static_cast<std::size_t>(at - tied.eventIds.begin())] = true;
    add_payment_row(log, TRY(of_receipts.text(1)));
  }
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < read.size(); ++i)
    if (!read[i]) rest.push_back(tied.eventIds[i]);
  if (!rest.empty()) {
    auto by_id = TRY(connection.prepare(
        "SELECT payload_json FROM payment_events WHERE event_id IN (SELECT value FROM json_each(?1))"));
    TRY(by_id.bind_all({records::write_json(rest)}));
    while (TRY(by_id.step())) add_payment_row(log, TRY(by_id.text(0)));
  }
  finish_payment_log(log);
  return log;
}

}  // namespace moraven::settlements
