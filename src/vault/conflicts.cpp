/*
 * Finds receipts whose journal ends in heads of different content and settles such a conflict with
 * a new event that has all heads as parents. Listing works in two stages: the id and parent
 * columns pick the candidates cheaply, then load_graph reads their full events and conflict_heads
 * compares the content. Resolving checks the caller's view against a fresh listing, plans the
 * return of a deleted invoice group, then appends events and re-applies rows in one transaction.
 * Heads are pointers into a graph's events, turned into indexes by subtracting the start of that
 * vector.
 */
#include "vault/conflicts.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "database/settings.hpp"
#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "vault/apply.hpp"
#include "vault/events.hpp"
#include "vault/several_heads.hpp"

namespace moraven::vault {

using records::Value;

namespace {

// Kind, payload and deletion group; a content hash written as null and one
// left out (as older devices wrote it) are the same content.
std::string content_key(const Value& event) {
  // The key is the array of kind, payload and deletion, written with sorted members, so the member
  // order of the stored JSON makes no difference. A missing member counts as null: an event
  // without a deletion and one with a null deletion get the same key.
  records::Array key;
  const Value* kind = event.find("kind");
  const Value* payload = event.find("payload");
  const Value* deletion = event.find("deletion");
  key.push_back(kind != nullptr ? *kind : Value());
  Value content = payload != nullptr ? *payload : Value();
  if (content.is_object())
    if (const Value* hash = content.find("contentHash"); hash != nullptr && hash->is_null()) {
      // Only a null hash is dropped: a payload of receipt and null contentHash compares equal to
      // one of receipt alone. A hash with a value stays in the key and can by itself make two
      // versions differ.
      records::Object kept;
      for (const auto& member : content.as_object())
        if (member.key != "contentHash") kept.push_back(member.key, member.value);
      content = Value(std::move(kept));
    }
  key.push_back(std::move(content));
  key.push_back(deletion != nullptr ? *deletion : Value());
  std::string out;
  records::append_value_sorted(out, Value(std::move(key)));
  return out;
}

// A missing member and one that is not a string both come back as the empty string, so callers
// that match ids have to rule out the empty case themselves.
std::string text(const Value& event, std::string_view key) {
  const Value* v = event.find(key);
  return v != nullptr && v->is_string() ? v->as_string() : std::string();
}

// Parallel vectors: values[i] is the full JSON of events[i]. An index computed from a head pointer
// is used on both, so they must be filled together, and events must not grow while head pointers
// into it are in use.
struct ReceiptGraph {
  std::vector<Value> values;
  std::vector<GraphEvent> events;
};

// Collects the ids first and loads the events afterwards, in event id order. An id for which
// load_event finds nothing is left out of both vectors, which keeps their indexes aligned.
Result<ReceiptGraph> load_graph(database::Connection& connection, const std::string& receipt_id) {
  auto ids = TRY(connection.prepare("SELECT event_id FROM sync_events WHERE receipt_id = ?1 ORDER BY event_id"));
  TRY(ids.bind_all({receipt_id}));
  std::vector<std::string> event_ids;
  while (TRY(ids.step())) event_ids.push_back(TRY(ids.text(0)));
  ReceiptGraph graph;
  for (const auto& id : event_ids)
    if (auto event = TRY(load_event(connection, EventKind::receipt, id))) {
      // The graph event has to be taken before the next line moves the JSON away.
      graph.events.push_back(graph_event_of(*event));
      graph.values.push_back(std::move(*event));
    }
  return graph;
}

// The conflicting ones among the graph's heads, sorted by id, or nothing when they agree.
std::vector<std::size_t> conflict_heads(const ReceiptGraph& graph, const std::vector<const GraphEvent*>& heads) {
  if (heads.size() < 2) return {};
  std::vector<std::size_t> indexes;
  std::set<std::string> keys;
  for (const GraphEvent* head : heads) {
    std::size_t i = static_cast<std::size_t>(head - graph.events.data());
    indexes.push_back(i);
    keys.insert(content_key(graph.values[i]));
  }
  // One differing head is enough to return them all: heads with the contents A, A and B give two
  // keys, so all three indexes come back, the two agreeing ones included.
  if (keys.size() < 2) return {};
  std::sort(indexes.begin(), indexes.end(),
            [&](std::size_t a, std::size_t b) { return graph.events[a].id < graph.events[b].id; });
  return indexes;
}

std::vector<std::size_t> conflict_heads(const ReceiptGraph& graph) {
  return conflict_heads(graph, receipt_event_heads(graph.events));
}

// A null deletion counts as none, so callers need only one pointer check.
const Value* deletion_of(const Value& event) {
  const Value* deletion = event.find("deletion");
  return deletion != nullptr && !deletion->is_null() ? deletion : nullptr;
}

// A member of a deleted invoice group to bring back with the chosen edit:
// its earlier version and the heads the restoring event joins.
struct GroupRestore {
  Value event;
  std::vector<std::string> heads;
};

// Choosing an edit over a group deletion restores the other invoices of the
// group to the versions the deletion recorded; members that moved on since
// refuse the whole choice.
Result<std::vector<GroupRestore>> resolve_invoice_group(database::Connection& connection, const Value& chosen,
                                                        const ReceiptGraph& graph) {
  // Only reads and plans; the caller appends the events. An empty plan means there is nothing else
  // to restore, while an error refuses the choice before anything is written.
  std::vector<GroupRestore> plan;
  std::optional<Value> group;
  for (const GraphEvent* head : receipt_event_heads(graph.events)) {
    const Value* deletion = deletion_of(graph.values[static_cast<std::size_t>(head - graph.events.data())]);
    if (deletion == nullptr) continue;
    // The heads may repeat one group deletion, but two different ones would leave no single list
    // of members to restore.
    if (group && !(*group == *deletion)) return fail(i18n::translate("core-storage.invoiceGroupConflicting"));
    group = *deletion;
  }
  if (!group) return plan;
  const Value* members = group->find("members");
  if (members == nullptr || !members->is_array()) return plan;
  auto deletes_group = [&](const Value& event) {
    const Value* deletion = deletion_of(event);
    return deletion != nullptr && *deletion == *group;
  };
  const std::string chosen_receipt = text(chosen, "receiptId");
  for (const Value& member : members->as_array()) {
    const std::string id = text(member, "id");
    // The chosen receipt gets its resolution event from the caller; planning it here too would
    // append a second one.
    if (id == chosen_receipt) continue;
    auto member_graph = TRY(load_graph(connection, id));
    auto heads = receipt_event_heads(member_graph.events);
    if (heads.empty()) return fail(i18n::translate("core-storage.invoiceGroupChanged"));
    auto at = [&](const GraphEvent* e) { return static_cast<std::size_t>(e - member_graph.events.data()); };
    // Tells apart the states a member can be in: a group deletion beside a live head is skipped, a
    // single live head is checked for an earlier restore, and whatever is left must consist of
    // this group deletion alone.
    bool group_head = std::any_of(heads.begin(), heads.end(),
                                  [&](const GraphEvent* h) { return deletes_group(member_graph.values[at(h)]); });
    bool upsert_head = std::any_of(heads.begin(), heads.end(), [](const GraphEvent* h) { return !h->is_delete; });
    // A conflict of the member's own: it is resolved there.
    if (group_head && upsert_head) continue;
    // A single live head may mean the member was already brought back. The walk goes from the head
    // through its parents: with deletion D and a later upsert R naming D, it starts at R, finds D
    // and skips the member. If D is not among the ancestors, the edit never saw the deletion, and
    // the check after this block refuses the choice.
    if (heads.size() == 1 && !heads.front()->is_delete) {
      std::map<std::string, std::size_t> index;
      for (std::size_t i = 0; i < member_graph.events.size(); ++i) index.emplace(member_graph.events[i].id, i);
      std::vector<std::size_t> stack{at(heads.front())};
      std::set<std::size_t> seen;
      bool restored_already = false;
      while (!stack.empty() && !restored_already) {
        std::size_t i = stack.back();
        stack.pop_back();
        // Branches that join again reach the same ancestor twice; each event is expanded once,
        // which also ends the walk if parents form a loop.
        if (!seen.insert(i).second) continue;
        if (deletes_group(member_graph.values[i])) restored_already = true;
        // A parent id that is not in this member's graph is passed over, so the walk covers only
        // the events that were loaded.
        for (const auto& parent : member_graph.events[i].parents)
          if (auto it = index.find(parent); it != index.end()) stack.push_back(it->second);
      }
      if (restored_already) continue;
    }
    // Every head must be a deletion by this same group. A separate deletion of the member, or a
    // live edit that does not descend from the group deletion, means it moved on.
    for (const GraphEvent* head : heads)
      if (!head->is_delete || !deletes_group(member_graph.values[at(head)]))
        return fail(i18n::translate("core-storage.invoiceGroupChanged"));
    // The deletion names the version each member had. An empty id must match nothing, since text()
    // would also give an empty string for an event without an eventId.
    const std::string version = text(member, "versionEventId");
    auto earlier = std::find_if(member_graph.values.begin(), member_graph.values.end(),
                                [&](const Value& e) { return !version.empty() && text(e, "eventId") == version; });
    if (earlier == member_graph.values.end()) return fail(i18n::translate("core-storage.priorInvoiceMissing"));
    const Value* payload = earlier->find("payload");
    // Only an upsert with a payload holds content that can become the new head; a recorded version
    // that is itself a deletion cannot be restored.
    if (text(*earlier, "kind") != "upsert" || payload == nullptr || payload->is_null())
      return fail(i18n::translate("core-storage.priorInvoiceUnrestorable"));
    GroupRestore restore{*earlier, {}};
    // All heads become parents of the restoring event, so the member ends in one head again.
    for (const GraphEvent* head : heads) restore.heads.push_back(head->id);
    plan.push_back(std::move(restore));
  }
  return plan;
}

}  // namespace

namespace {

// The conflicts among the receipts of the journal rows a statement selects:
// event id, receipt id and parent ids, all rows of each receipt.
Result<std::vector<ReceiptConflict>> conflicts_of_rows(database::Connection& connection,
                                                       database::Statement& statement) {
  // A quick look at the raw graph first: only receipts with two unnamed events can fork.
  std::map<std::string, ReceiptEventGroup> groups;
  while (TRY(statement.step())) {
    ReceiptEventGroup& group = groups[TRY(statement.text(1))];
    group.eventIds.push_back(TRY(statement.text(0)));
    Value parents;
    std::string error;
    // Parents that do not parse or are not an array count as none. That can only leave more events
    // unnamed and so add candidates, which the full graph sorts out below.
    if (records::parse_json_to(TRY(statement.text(2)), parents, error) && parents.is_array())
      for (const Value& p : parents.as_array())
        if (p.is_string()) group.parentIds.insert(p.as_string());
  }
  std::vector<ReceiptConflict> conflicts;
  for (const std::string& receipt_id : receipts_with_several_heads(groups)) {
    auto graph = TRY(load_graph(connection, receipt_id));
    auto heads = conflict_heads(graph);
    // Several heads of the same content are no conflict and are not listed.
    if (heads.empty()) continue;
    ReceiptConflict conflict{receipt_id, false, {}};
    for (std::size_t i : heads) {
      const Value& event = graph.values[i];
      // One version with a deletion record marks the whole conflict as concerning an invoice
      // group.
      if (const Value* d = event.find("deletion"); d != nullptr && !d->is_null()) conflict.invoiceGroup = true;
      // Stays null when the payload is missing, is not an object or has no receipt member.
      Value receipt;
      if (const Value* payload = event.find("payload"); payload != nullptr && payload->is_object())
        if (const Value* r = payload->find("receipt")) receipt = *r;
      conflict.versions.push_back({text(event, "eventId"), text(event, "occurredAt"), text(event, "kind"), receipt});
    }
    conflicts.push_back(std::move(conflict));
  }
  return conflicts;
}

}  // namespace

Result<std::vector<ReceiptConflict>> list_receipt_conflicts(database::Connection& connection) {
  auto statement = TRY(connection.prepare("SELECT event_id, receipt_id, parent_event_ids_json FROM sync_events"));
  return conflicts_of_rows(connection, statement);
}

Result<std::vector<ReceiptConflict>> list_receipt_conflicts_of(database::Connection& connection,
                                                               std::span<const std::string> receipt_ids) {
  // The ids travel as one JSON array in a single parameter, so the statement text is the same for
  // any number of them; an empty span binds an empty array and selects no rows.
  auto statement = TRY(connection.prepare(
      "SELECT event_id, receipt_id, parent_event_ids_json FROM sync_events "
      "WHERE receipt_id IN (SELECT value FROM json_each(?1))"));
  TRY(statement.bind_all({records::write_json(std::vector<std::string>(receipt_ids.begin(), receipt_ids.end()))}));
  return conflicts_of_rows(connection, statement);
}

Result<std::vector<std::string>> identical_receipt_heads(database::Connection& connection,
                                                         std::string_view receipt_id) {
  auto graph = TRY(load_graph(connection, std::string(receipt_id)));
  auto heads = receipt_event_heads(graph.events);
  std::vector<std::string> ids;
  // conflict_heads returns nothing both for fewer than two heads and for agreeing ones, so the
  // count is checked first to keep a single head from passing as identical heads.
  if (heads.size() < 2 || !conflict_heads(graph, heads).empty()) return ids;
  for (const GraphEvent* head : heads) ids.push_back(head->id);
  return ids;
}

Result<std::set<std::string>> conflicted_receipt_ids(database::Connection& connection) {
  std::set<std::string> ids;
  for (const auto& conflict : TRY(list_receipt_conflicts(connection))) ids.insert(conflict.receiptId);
  return ids;
}

// Searches the full listing, so a receipt without events, or with heads that agree, gives false.
Result<bool> receipt_in_conflict(database::Connection& connection, std::string_view receipt_id) {
  for (const ReceiptConflict& conflict : TRY(list_receipt_conflicts(connection)))
    if (conflict.receiptId == receipt_id) return true;
  return false;
}

// Copies kind, payload and deletion from the chosen event; id, revision, time and parents are new,
// and the chosen event stays as it is in the journal.
Status append_resolution_event(database::Connection& connection, const Value& chosen,
                               const std::vector<std::string>& parents) {
  const std::string receipt_id = text(chosen, "receiptId");
  std::int64_t revision = 0;
  {
    // The highest revision over all branches counts, not that of the chosen event: heads at
    // revisions 4 and 6 lead to 7 whichever is chosen. A receipt without events starts at 1.
    auto statement = TRY(connection.prepare("SELECT COALESCE(MAX(revision), 0) FROM sync_events WHERE receipt_id = ?1"));
    TRY(statement.bind_all({receipt_id}));
    if (TRY(statement.step())) revision = TRY(statement.integer(0));
  }
  // Checked before the addition below, which would overflow a signed integer.
  if (revision == INT64_MAX) return fail(i18n::translate("core-receipts.receiptRevisionsExhausted"));
  records::Object event;
  event.set("formatVersion", std::uint64_t{39});
  std::string id = database::new_uuid_v4();
  event.set("eventId", id);
  event.set("receiptId", receipt_id);
  event.set("revision", revision + 1);
  records::Array parent_ids;
  for (const auto& p : parents) parent_ids.emplace_back(p);
  event.set("parentEventIds", Value(std::move(parent_ids)));
  event.set("occurredAt", utc_now_text());
  // The resolution is this device's own event, even when the chosen content came from another one.
  event.set("deviceId", TRY(database::local_device_id(connection)));
  event.set("kind", text(chosen, "kind"));
  if (const Value* payload = chosen.find("payload"); payload != nullptr && !payload->is_null())
    event.set("payload", *payload);
  if (const Value* deletion = chosen.find("deletion"); deletion != nullptr && !deletion->is_null())
    event.set("deletion", *deletion);
  return append_local_event(connection, Event{EventKind::receipt, id, Value(std::move(event))});
}

Status resolve_receipt_conflict(database::Connection& connection, const std::filesystem::path& root,
                                const std::string& receipt_id, const std::string& event_id,
                                const std::vector<std::string>& expected_event_ids) {
  // Listed anew instead of relying on what the caller last saw, as events may have arrived since.
  auto conflicts = TRY(list_receipt_conflicts(connection));
  auto found = std::find_if(conflicts.begin(), conflicts.end(),
                            [&](const ReceiptConflict& c) { return c.receiptId == receipt_id; });
  if (found == conflicts.end()) return fail(i18n::translate("core-storage.noSyncConflict"));
  std::set<std::string> versions;
  for (const auto& v : found->versions) versions.insert(v.eventId);
  std::set<std::string> expected(expected_event_ids.begin(), expected_event_ids.end());
  // The caller must name exactly the current versions, in any order. The size check refuses
  // repeated ids: a, a, b shrinks to two entries and would otherwise pass for the versions a and
  // b.
  if (expected.size() != expected_event_ids.size() || expected != versions)
    return fail(i18n::translate("core-storage.syncConflictChanged"));
  if (!versions.contains(event_id)) return fail(i18n::translate("core-storage.conflictVersionForeign"));
  auto chosen = TRY(load_event(connection, EventKind::receipt, event_id));
  if (!chosen) return fail(i18n::translate("core-storage.conflictVersionGone"));
  auto graph = TRY(load_graph(connection, receipt_id));
  std::vector<std::string> heads;
  // Every head becomes a parent, those with equal content included; a head left out would remain a
  // head and keep the fork open.
  for (const GraphEvent* head : receipt_event_heads(graph.events)) heads.push_back(head->id);
  std::vector<GroupRestore> restores;
  // Choosing the deletion leaves the rest of the group as it is. For an edit the plan is made
  // before the transaction starts, so a refused group has written nothing.
  if (text(*chosen, "kind") != "delete") restores = TRY(resolve_invoice_group(connection, *chosen, graph));
  // The resolution events and the rows that follow them are one
  // transaction: a failure changes nothing, and filed copies moved on the
  // way go back.
  auto transaction = TRY(database::Transaction::begin(connection));
  // Filled by apply_receipt_heads while it moves files, and needed by both ways out below.
  std::vector<database::FileMove> undo_moves;
  // Run as a lambda so that TRY leaves only this block: a failed step still reaches the code below
  // that puts the files back.
  auto resolved = [&]() -> Status {
    if (text(*chosen, "kind") == "delete") {
      TRY(connection.run("UPDATE receipts SET deleted_at = ?1 WHERE id = ?2", {utc_now_text(), receipt_id}));
    } else {
      const Value* payload = chosen->find("payload");
      if (payload == nullptr || payload->is_null())
        return fail(i18n::translate("core-storage.conflictVersionIncomplete"));
    }
    // Must come before the rows are re-applied, since they are written from the heads and would
    // otherwise still find the fork.
    TRY(append_resolution_event(connection, *chosen, heads));
    std::set<std::string> reapply{receipt_id};
    for (const auto& restore : restores) {
      const Value* payload = restore.event.find("payload");
      if (payload == nullptr || payload->is_null()) return fail(i18n::translate("core-storage.invoiceGroupIncomplete"));
      TRY(append_resolution_event(connection, restore.event, restore.heads));
      reapply.insert(text(restore.event, "receiptId"));
    }
    // The new heads carry the chosen content and the restored invoices; the
    // rows follow them and leave the trash.
    return apply_receipt_heads(connection, root, reapply, undo_moves);
  }();
  // Leaving the transaction uncommitted takes back database changes only; files already moved have
  // to be returned separately.
  if (!resolved) {
    undo_file_moves(undo_moves);
    return resolved;
  }
  // The commit can fail as well, so the recorded moves are handed over together with its result.
  return database::rows_or_error_text(transaction.commit(), undo_moves);
}

}  // namespace moraven::vault
