#include "settlements/stored_ties.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "records/json.hpp"
#include "settlements/amounts.hpp"
#include "settlements/partner_roles.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::settlements {

namespace {

// What a tie names: "r:" a receipt, "e:" an entry, "k:" a link key, "s:" a
// series, "v:" a payment event; a role key (partner_roles.hpp) stands as
// it is and ties its holders to the holders of its counterpart.
std::string receipt_tie(std::string_view id) { return "r:" + std::string(id); }
std::string event_tie(std::string_view id) { return "v:" + std::string(id); }

constexpr std::string_view kReceiptSource = "receipt:";
constexpr std::string_view kEventSource = "event:";
// A tie that links more than one receipt is marked on each of them by a
// row of this source, so that the closure looks up the other receipts of
// those ties alone.
constexpr std::string_view kSharedSource = "shared:";

// The tie whose holders a receipt's tie links it to.
std::string linked_tie(const std::string& tie) { return counterpart_of_role(tie).value_or(tie); }

Result<std::vector<std::string>> texts_of(database::Statement& statement) {
  std::vector<std::string> texts;
  while (TRY(statement.step())) texts.push_back(TRY(statement.text(0)));
  return texts;
}

// The stored receipts and their partner's keys, each read once in one
// refresh of the ties.
class TieReads {
 public:
  TieReads(database::Connection& connection, const ReceiptReads& reads) : connection_(connection), reads_(reads) {}

  Result<const records::Receipt*> receipt(const std::string& id) {
    auto found = receipts_.find(id);
    if (found == receipts_.end()) found = receipts_.emplace(id, TRY(reads_.stored_receipt(connection_, id))).first;
    return found->second ? &*found->second : nullptr;
  }

  Result<std::vector<std::string>> links_of(const records::Receipt& receipt) {
    if (!link_keys_) link_keys_ = TRY(reads_.link_keys(connection_));
    std::vector<std::string> keys;
    (*link_keys_)(receipt, keys);
    return keys;
  }

  Result<std::vector<std::string>> partner_of(const records::Receipt& receipt) {
    if (!partner_keys_) partner_keys_ = TRY(reads_.partner_keys(connection_));
    return partner_keys_of(*partner_keys_, receipt);
  }

  // The ties a stored event makes: its receipt, the events it names as
  // parents (so that a history whose parents are of another receipt is read
  // with that one), what its settlement ties and the part the settlement
  // gives the receipt among its partner's expenses. The owner is the
  // receipt, or the one a damaged row still names; none when the row is
  // gone or names none.
  Result<std::string> event_ties(std::string_view event_id, std::vector<std::string>& ties) {
    auto statement = TRY(connection_.prepare("SELECT payload_json FROM payment_events WHERE event_id = ?1"));
    TRY(statement.bind_all({std::string(event_id)}));
    if (!TRY(statement.step())) return std::string();
    const std::string payload = TRY(statement.text(0));
    if (auto event = records::read_json<records::PaymentEvent>(payload)) {
      const records::SettlementSet& change = settlement_change(*event);
      ties.push_back(receipt_tie(change.receiptId));
      ties.push_back(event_tie(event->eventId));
      for (const std::string& parent : change.parents) ties.push_back(event_tie(parent));
      add_settlement_ties(change.settlement, ties);
      if (const records::Receipt* owner = TRY(receipt(change.receiptId)))
        add_settlement_role_keys(*owner, change.settlement, TRY(partner_of(*owner)), ties);
      return change.receiptId;
    }
    auto named = named_receipt(payload);
    if (!named) return std::string();
    ties.push_back(receipt_tie(*named));
    ties.push_back(event_tie(event_id));
    return std::move(*named);
  }

 private:
  database::Connection& connection_;
  const ReceiptReads& reads_;
  std::optional<LinkKeys> link_keys_;
  std::optional<LinkKeys> partner_keys_;
  std::map<std::string, std::optional<records::Receipt>, std::less<>> receipts_;
};

// The stale sources, with the events of each stale receipt: the part an
// event's settlement plays depends on its receipt.
Result<std::vector<std::string>> stale_sources(database::Connection& connection) {
  auto stale_rows = TRY(connection.prepare("SELECT DISTINCT source FROM stale_settlement_ties"));
  std::vector<std::string> stale = TRY(texts_of(stale_rows));
  std::vector<std::string> receipts;
  for (const std::string& source : stale)
    if (source.starts_with(kReceiptSource)) receipts.push_back(source.substr(kReceiptSource.size()));
  if (!receipts.empty()) {
    auto events = TRY(connection.prepare(
        "SELECT ?2 || event_id FROM payment_events "
        "WHERE json_extract(payload_json, '$.change.receiptId') IN (SELECT value FROM json_each(?1))"));
    TRY(events.bind_all({records::write_json(receipts), std::string(kEventSource)}));
    for (std::string& source : TRY(texts_of(events))) stale.push_back(std::move(source));
  }
  std::ranges::sort(stale);
  stale.erase(std::ranges::unique(stale).begin(), stale.end());
  return stale;
}

// Marks anew which of the given ties (sorted, each once) link a receipt
// to another: a plain tie that another receipt makes too, a role key
// whose counterpart another receipt holds. The counterparts of the role
// keys are marked anew with them.
Status mark_shared_ties(database::Connection& connection, std::vector<std::string> ties) {
  const std::size_t given = ties.size();
  for (std::size_t i = 0; i < given; ++i)
    if (auto counterpart = counterpart_of_role(ties[i])) ties.push_back(std::move(*counterpart));
  std::ranges::sort(ties);
  ties.erase(std::ranges::unique(ties).begin(), ties.end());
  records::Array pairs;
  for (const std::string& tie : ties) pairs.push_back(records::Value(records::Array{tie, linked_tie(tie)}));
  const std::string shared(kSharedSource);
  TRY(connection.run("DELETE FROM settlement_ties WHERE tie IN (SELECT value FROM json_each(?2)) AND source = ?1",
                     {shared, records::write_json(ties)}));
  // A tie links its holder to another receipt unless every holder of the
  // tie it links to is that holder itself.
  return connection.run(
      "WITH pairs(tie, linked) AS (SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]') "
      "FROM json_each(?2)), "
      "spans(tie, low, high) AS (SELECT pairs.tie, MIN(held.receipt_id), MAX(held.receipt_id) FROM pairs "
      "JOIN settlement_ties AS held ON held.tie = pairs.linked GROUP BY pairs.tie) "
      "INSERT OR IGNORE INTO settlement_ties(source, receipt_id, tie) "
      "SELECT DISTINCT ?1, mine.receipt_id, mine.tie FROM spans JOIN settlement_ties AS mine ON mine.tie = spans.tie "
      "WHERE mine.source <> ?1 AND (spans.low <> mine.receipt_id OR spans.high <> mine.receipt_id)",
      {shared, records::write_json(records::Value(std::move(pairs)))});
}

// One refresh of stale ties. Only the heads of a receipt's history, the
// events no other event of it names as a parent, keep the part their
// settlement gives the receipt: the current settlement is a head's.
class TieRefresh {
 public:
  TieRefresh(database::Connection& connection, const ReceiptReads& reads)
      : connection_(connection), reads_(connection, reads) {}

  // Takes the source's ties away and stores the ones it makes now.
  Status store(const std::string& source) {
    auto removed = TRY(connection_.prepare("DELETE FROM settlement_ties WHERE source = ?1 RETURNING tie"));
    TRY(removed.bind_all({source}));
    const bool event = source.starts_with(kEventSource);
    for (std::string& tie : TRY(texts_of(removed))) add_touched(std::move(tie), event);
    std::vector<std::string> ties;
    std::string owner;
    if (source.starts_with(kReceiptSource)) {
      const records::Receipt* receipt = TRY(reads_.receipt(source.substr(kReceiptSource.size())));
      if (receipt == nullptr) return {};
      ties.push_back(receipt_tie(receipt->id));
      add_receipt_ties(*receipt, TRY(reads_.links_of(*receipt)), TRY(reads_.partner_of(*receipt)), ties);
      owner = receipt->id;
    } else if (event) {
      const std::string id = source.substr(kEventSource.size());
      owner = TRY(reads_.event_ties(id, ties));
      stored_.insert(id);
    }
    for (const std::string& tie : ties) {
      TRY(connection_.run("INSERT OR IGNORE INTO settlement_ties(source, receipt_id, tie) VALUES (?1, ?2, ?3)",
                          {source, owner, tie}));
      add_touched(tie, event);
    }
    return {};
  }

  // The events stored, and those they name or named as parents, keep their
  // parts only while they are heads; an event that is a head again gets
  // them back.
  Status keep_parts_of_heads() {
    std::vector<std::string> checked;
    std::vector<std::string> heads_again;
    for (const std::string& id : std::exchange(named_, {}))
      (!stored_.contains(id) && TRY(is_head(id)) ? heads_again : checked).push_back(id);
    TRY(drop_parts_of_non_heads(checked));
    for (const std::string& id : heads_again) TRY(store(std::string(kEventSource) + id));
    return {};
  }

  // The ties of the rows taken away and stored, sorted, each once.
  std::vector<std::string> touched() {
    std::ranges::sort(touched_);
    touched_.erase(std::ranges::unique(touched_).begin(), touched_.end());
    return std::move(touched_);
  }

 private:
  void add_touched(std::string tie, bool of_event) {
    if (of_event && tie.starts_with("v:")) named_.insert(tie.substr(2));
    touched_.push_back(std::move(tie));
  }

  // Whether an event of the receipt of the row `own` of an event's ties
  // names that event as a parent: then it is no head.
  static constexpr std::string_view kNamedByAChild =
      "EXISTS (SELECT 1 FROM settlement_ties AS child WHERE child.tie = 'v:' || substr(own.source, 7) "
      "AND substr(child.source, 1, 6) = 'event:' AND child.source <> own.source "
      "AND child.receipt_id = own.receipt_id)";

  Result<bool> is_head(const std::string& id) {
    auto statement = TRY(connection_.prepare(
        "SELECT NOT EXISTS (SELECT 1 FROM settlement_ties AS own WHERE own.source = 'event:' || ?1 AND " +
        std::string(kNamedByAChild) + ")"));
    TRY(statement.bind_all({id}));
    return TRY(statement.step()) && TRY(statement.integer(0)) != 0;
  }

  // Takes the parts away from those of the events that another event of
  // their receipt names as a parent.
  Status drop_parts_of_non_heads(const std::vector<std::string>& ids) {
    if (ids.empty()) return {};
    auto dropped = TRY(connection_.prepare(
        "DELETE FROM settlement_ties AS own WHERE own.source IN (SELECT 'event:' || value FROM json_each(?1)) "
        "AND substr(own.tie, 1, 1) = '~' AND " +
        std::string(kNamedByAChild) + " RETURNING tie"));
    TRY(dropped.bind_all({records::write_json(ids)}));
    for (std::string& tie : TRY(texts_of(dropped))) touched_.push_back(std::move(tie));
    return {};
  }

  database::Connection& connection_;
  TieReads reads_;
  std::vector<std::string> touched_;
  std::set<std::string> stored_;  // the events stored in this refresh
  std::set<std::string> named_;   // the events stored and the parents they name or named
};

}  // namespace

void add_receipt_ties(const records::Receipt& r, std::span<const std::string> links,
                      std::span<const std::string> partner, std::vector<std::string>& ties) {
  for (const std::string& link : links) ties.push_back("k:" + link);
  add_receipt_role_keys(r, partner, ties);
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

std::vector<std::string> partner_keys_of(const LinkKeys& partner_keys, const records::Receipt& receipt) {
  std::vector<std::string> keys;
  partner_keys(receipt, keys);
  std::ranges::sort(keys);
  keys.erase(std::ranges::unique(keys).begin(), keys.end());
  return keys;
}

void add_settlement_ties(const records::Settlement& settlement, std::vector<std::string>& ties) {
  for (const std::string& advance : settlement.advances) ties.push_back(receipt_tie(advance));
  for (const records::Entry& entry : settlement.entries) {
    ties.push_back("e:" + entry.id);
    if (entry.offsetReceiptId) ties.push_back(receipt_tie(*entry.offsetReceiptId));
  }
}

Status refresh_settlement_ties(database::Connection& connection, const ReceiptReads& reads) {
  const std::vector<std::string> stale = TRY(stale_sources(connection));
  if (stale.empty()) return {};
  TieRefresh refresh(connection, reads);
  for (const std::string& source : stale) TRY(refresh.store(source));
  TRY(refresh.keep_parts_of_heads());
  TRY(mark_shared_ties(connection, refresh.touched()));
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
  // A tie that links to no other receipt leads nowhere else; the ties of a
  // next settlement are not stored yet, so all of those are followed. What
  // is looked up is the tie a tie links to.
  auto add_tie = [&](const std::string& tie, bool shared) {
    if (tie.starts_with("r:")) add_receipt(tie.substr(2));
    if (!shared) return;
    if (std::string linked = linked_tie(tie); followed.insert(linked).second) new_ties.push_back(std::move(linked));
  };
  for (const SettlementChange& change : changes) {
    add_receipt(std::string(change.receiptId));
    if (change.next == nullptr) continue;
    std::vector<std::string> next_ties;
    add_settlement_ties(*change.next, next_ties);
    for (const std::string& tie : next_ties) add_tie(tie, true);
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
