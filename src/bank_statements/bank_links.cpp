/*
 * Keeps the state of assigned bank lines in step with the payments they claim. write_group_links
 * stores a group's claims as bank_links rows, then passes the lines concerned to
 * update_bank_link_trash_state; refresh_trashed_bank_links and lines_linked_to_receipt pick lines
 * by other tests and take the same path. There check_link_states, inside a savepoint, replays the
 * receipts' payments, sets the trashed flags and writes the line states. parts_still_backed uses
 * the same replay for claims not yet stored and writes nothing.
 */
#include "bank_statements/bank_links.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "bank_statements/line_states.hpp"
#include "database/query.hpp"
#include "records/json.hpp"
#include "records/variants.hpp"
#include "settlements/event_log.hpp"
#include "settlements/history.hpp"

namespace moraven::bank_statements {

namespace {

struct LinkRow {
  std::string lineId;
  std::string receiptId;
  std::string entryId;
  // Set when another line holds a link to the same entry with a smaller (revision, event id).
  bool claimedEarlier = false;
};

struct LineRow {
  std::string state;
  std::optional<std::string> decisionJson;
  // Starts true and is cleared by the first link that fails; one bad link is enough to open the
  // line.
  bool backed = true;
};

bool in_conflict(const settlements::SettlementState& state, const std::string& receipt_id) {
  return std::ranges::any_of(state.conflicts, [&](const settlements::PaymentConflict& conflict) {
    return std::ranges::find(conflict.receiptIds, receipt_id) != conflict.receiptIds.end();
  });
}

// A receipt without a settlement, because it has no payment events or its history is in conflict,
// does not hold the entry.
bool entry_in_settlement(const settlements::SettlementState& state, const LinkRow& link) {
  const auto found = state.settlements.find(link.receiptId);
  if (found == state.settlements.end()) return false;
  return std::ranges::any_of(found->second.entries,
                             [&](const records::Entry& entry) { return entry.id == link.entryId; });
}

struct ReceiptPayments {
  settlements::SettlementState payments;
  std::set<std::string> trashed;
};

// The replayed payment histories of the receipts and which of them are in the trash.
Result<ReceiptPayments> payments_of(database::Connection& connection, const std::set<std::string>& receipts) {
  const std::vector<std::string> receipt_ids(receipts.begin(), receipts.end());
  ReceiptPayments out;
  const auto events = TRY(settlements::load_payment_events_of_receipts(connection, receipt_ids));
  TRY(settlements::order_payment_history(events, out.payments));
  // An id that has no receipts row is not reported as trashed; whether its claim holds then
  // depends on the payment history alone.
  const auto trashed_rows = TRY(database::query_rows(
      connection,
      "SELECT id FROM receipts WHERE deleted_at IS NOT NULL AND id IN (SELECT value FROM json_each(?1))",
      {line_ids_json(receipt_ids)}));
  out.trashed.insert(trashed_rows.begin(), trashed_rows.end());
  return out;
}

// An unreadable decision counts as no decision instead of failing the check, so one damaged row
// does not block the other lines.
std::optional<records::Decision> stored_decision(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto decision = records::read_json<records::Decision>(*text);
  if (!decision) return std::nullopt;
  return std::move(*decision);
}

}  // namespace

std::string line_ids_json(std::span<const std::string> ids) {
  // As one JSON value, a list of any length fits a single bound parameter and the SQL text stays
  // fixed.
  return records::write_json(std::vector<std::string>(ids.begin(), ids.end()));
}

namespace {

// Works in three steps: read the links with their lines, set the trashed flags, then derive the
// states. The join starts from bank_links, so a line without links never enters the map and its
// state is left alone. The flags are written before the states, so a failure in between leaves
// half the work done; run this only within the caller's savepoint.
Status check_link_states(database::Connection& connection, std::span<const std::string> line_ids) {
  const std::string lines_json = line_ids_json(line_ids);

  std::vector<LinkRow> links;
  std::map<std::string, LineRow> lines;
  {
    // The row comparison orders claims by revision and then event id: with claims on one entry at
    // revisions 1 and 2, only the second gets claimedEarlier. The other link counts whatever its
    // own trashed flag says. The surrounding block ends this statement before the updates below
    // write to the same tables.
    auto statement = TRY(connection.prepare(
        "SELECT link.line_id, link.receipt_id, link.entry_id, line.state, line.decision_json, "
        "EXISTS (SELECT 1 FROM bank_links other WHERE other.entry_id = link.entry_id "
        "AND other.line_id <> link.line_id "
        "AND (other.revision, other.event_id) < (link.revision, link.event_id)) "
        "FROM bank_links link JOIN bank_lines line ON line.id = link.line_id "
        "WHERE link.line_id IN (SELECT value FROM json_each(?1))"));
    TRY(statement.bind_all({lines_json}));
    while (TRY(statement.step())) {
      LinkRow link{TRY(statement.text(0)), TRY(statement.text(1)), TRY(statement.text(2)),
                   TRY(statement.boolean(5))};
      LineRow line{TRY(statement.text(3)), TRY(statement.optional_text(4))};
      // A line with several links comes back once per link; the first row creates its entry and
      // the later ones change nothing. This must precede the push_back, which moves the link and
      // its id away.
      lines.try_emplace(link.lineId, std::move(line));
      links.push_back(std::move(link));
    }
  }

  std::set<std::string> receipt_set;
  for (const LinkRow& link : links) receipt_set.insert(link.receiptId);
  const auto [payments, trashed] = TRY(payments_of(connection, receipt_set));
  // Writes the flag in both directions: a link whose receipt left the trash goes back to 0.
  TRY(connection.run("UPDATE bank_links SET trashed = receipt_id IN (SELECT value FROM json_each(?2)) "
                     "WHERE line_id IN (SELECT value FROM json_each(?1))",
                     {lines_json, line_ids_json(std::vector<std::string>(trashed.begin(), trashed.end()))}));

  for (const LinkRow& link : links) {
    // While a receipt's history is in conflict no single settlement is settled on, so its claims
    // stay backed even if the entry is in none of the versions. Being trashed or claimed earlier
    // outweighs that.
    const bool valid = !link.claimedEarlier && !trashed.contains(link.receiptId) &&
                       (entry_in_settlement(payments, link) || in_conflict(payments, link.receiptId));
    if (!valid) lines.at(link.lineId).backed = false;
  }
  for (const auto& [id, line] : lines) {
    const std::string_view wanted =
        line.backed ? bank_line_state_name(stored_decision(line.decisionJson)) : "open";
    // Lines that already show the right state are not written again.
    if (wanted == line.state) continue;
    TRY(connection.run("UPDATE bank_lines SET state = ?1 WHERE id = ?2", {std::string(wanted), id}));
  }
  return {};
}

}  // namespace

Status update_bank_link_trash_state(database::Connection& connection, std::span<const std::string> line_ids) {
  if (line_ids.empty()) return {};
  // A savepoint works inside the projection's transaction and alone in the
  // read commands alike.
  TRY(connection.execute("SAVEPOINT bank_link_check"));
  // ROLLBACK TO undoes the changes but keeps the savepoint open, so RELEASE must follow. The
  // result of the clean-up is ignored so that the caller gets the first error.
  if (auto checked = check_link_states(connection, line_ids); !checked) {
    (void)connection.execute("ROLLBACK TO bank_link_check; RELEASE bank_link_check");
    return checked;
  }
  return connection.execute("RELEASE bank_link_check");
}

// Walks from the chosen version to its parents for as long as one of them claims the same entry.
// With v1 <- v2 <- v3 at revisions 1, 2 and 3, all claiming it, choosing v3 gives {1, v1}; if v2
// did not claim it, the walk would stop at once and give {3, v3}. Editing a decision therefore
// does not cost a line its place before a rival claim.
std::pair<std::uint64_t, std::string> claim_origin(const std::vector<DecisionVersion>& versions,
                                                   const std::string& chosen_id, const std::string& entry_id) {
  const auto claims = [&](const DecisionVersion& version) {
    const auto* assigned = std::get_if<records::AssignedDecision>(&version.decision);
    if (assigned == nullptr) return false;
    return std::ranges::any_of(assigned->parts, [&](const records::Part& part) {
      const auto* payment = std::get_if<records::PaymentPart>(&part);
      return payment != nullptr && payment->entryId == entry_id;
    });
  };
  const auto found = std::ranges::find(versions, chosen_id, &DecisionVersion::eventId);
  // An unknown chosen id yields revision 0, which sorts before any higher revision.
  if (found == versions.end()) return {0, chosen_id};
  const DecisionVersion* reached = &*found;
  // The step limit ends the walk even if the parent ids form a loop.
  for (std::size_t step = 0; step < versions.size(); ++step) {
    const DecisionVersion* next = nullptr;
    for (const DecisionVersion& version : versions) {
      if (std::ranges::find(reached->parents, version.eventId) == reached->parents.end() || !claims(version))
        continue;
      // With several claiming parents the smallest (revision, event id) is followed, so the order
      // of the vector does not matter.
      if (next == nullptr || std::tie(version.revision, version.eventId) < std::tie(next->revision, next->eventId))
        next = &version;
    }
    if (next == nullptr) break;
    reached = next;
  }
  return {reached->revision, reached->eventId};
}

Status write_group_links(database::Connection& connection, const std::string& head_id,
                         const std::vector<std::string>& member_ids, const std::optional<DecisionVersion>& chosen,
                         const std::vector<DecisionVersion>& versions) {
  std::vector<std::string> group{head_id};
  group.insert(group.end(), member_ids.begin(), member_ids.end());
  // Must be read before the deletes: when this group gives up an entry, another line's claim on it
  // may become the earliest, and that line needs a new check.
  std::set<std::string> entries = TRY(database::query_bank_link_entries(connection, line_ids_json(group)));
  for (const std::string& member : member_ids)
    TRY(connection.run("DELETE FROM bank_links WHERE line_id = ?1", {member}));
  TRY(connection.run("DELETE FROM bank_links WHERE line_id = ?1", {head_id}));

  // Without a chosen version, or with a decision other than an assignment, the group ends up with
  // no links. New links go to the head only, never to its members.
  if (chosen) {
    if (const auto* assigned = std::get_if<records::AssignedDecision>(&chosen->decision)) {
      for (const records::Part& part : assigned->parts) {
        const auto* payment = std::get_if<records::PaymentPart>(&part);
        if (payment == nullptr) continue;
        // The link carries the origin of the claim, not the chosen version, since
        // check_link_states compares these values between lines.
        auto [revision, event_id] = claim_origin(versions, chosen->eventId, payment->entryId);
        TRY(connection.run(
            "INSERT OR REPLACE INTO bank_links(line_id, entry_id, receipt_id, revision, event_id) "
            "VALUES(?1, ?2, ?3, ?4, ?5)",
            {head_id, payment->entryId, payment->receiptId, static_cast<std::int64_t>(revision), event_id}));
        entries.insert(payment->entryId);
      }
    }
  }
  if (entries.empty()) return {};
  // Looked up after the inserts, so it finds the head as well as lines of other groups that share
  // an entry.
  std::vector<std::string> lines = TRY(database::query_rows(
      connection, "SELECT DISTINCT line_id FROM bank_links WHERE entry_id IN (SELECT value FROM json_each(?1))",
      {line_ids_json(std::vector<std::string>(entries.begin(), entries.end()))}));
  lines.push_back(head_id);
  return update_bank_link_trash_state(connection, lines);
}

Status refresh_trashed_bank_links(database::Connection& connection) {
  // Compares stored flags with deleted_at, so only lines whose receipt moved since the last check
  // are replayed. Once the flags agree, a second call finds nothing to do.
  const auto line_ids = TRY(database::query_rows(connection,
                                                 "SELECT DISTINCT link.line_id FROM bank_links link JOIN "
                                                 "receipts receipt ON receipt.id = link.receipt_id "
                                                 "WHERE link.trashed <> (receipt.deleted_at IS NOT NULL)"));
  return update_bank_link_trash_state(connection, line_ids);
}

// Despite its name it returns no lines, only the status of the check. A change of payments leaves
// the trashed flags correct, so refresh_trashed_bank_links would not notice these lines.
Status lines_linked_to_receipt(database::Connection& connection, const std::string& receipt_id) {
  const auto line_ids =
      TRY(database::query_rows(connection, "SELECT DISTINCT line_id FROM bank_links WHERE receipt_id = ?1",
                               {receipt_id}));
  return update_bank_link_trash_state(connection, line_ids);
}

// Stricter than the check of stored links: a receipt in conflict is refused here. Claims by other
// lines are not looked at. An empty list counts as backed.
Result<bool> parts_still_backed(database::Connection& connection,
                                std::span<const std::pair<std::string, std::string>> pairs) {
  if (pairs.empty()) return true;
  std::set<std::string> receipt_set;
  for (const auto& [receipt, entry] : pairs) receipt_set.insert(receipt);
  const auto [payments, trashed] = TRY(payments_of(connection, receipt_set));
  for (const auto& [receipt, entry] : pairs) {
    if (trashed.contains(receipt) || in_conflict(payments, receipt)) return false;
    // Only the receipt and entry ids of the row are read, so the other members can stay empty.
    if (!entry_in_settlement(payments, LinkRow{.receiptId = receipt, .entryId = entry})) return false;
  }
  return true;
}

}  // namespace moraven::bank_statements
