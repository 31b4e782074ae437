#include "vault/conflicts.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "database/settings.hpp"
#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "vault/apply.hpp"
#include "vault/events.hpp"

namespace moraven::vault {

using records::Value;

namespace {

std::string content_key(const Value& event) {
  records::Array key;
  const Value* kind = event.find("kind");
  const Value* payload = event.find("payload");
  const Value* deletion = event.find("deletion");
  key.push_back(kind != nullptr ? *kind : Value());
  key.push_back(payload != nullptr ? *payload : Value());
  key.push_back(deletion != nullptr ? *deletion : Value());
  std::string out;
  records::append_value_sorted(out, Value(std::move(key)));
  return out;
}

std::string text(const Value& event, std::string_view key) {
  const Value* v = event.find(key);
  return v != nullptr && v->is_string() ? v->as_string() : std::string();
}

struct ReceiptGraph {
  std::vector<Value> values;
  std::vector<GraphEvent> events;
};

Result<ReceiptGraph> load_graph(database::Connection& connection, const std::string& receipt_id) {
  auto ids = TRY(connection.prepare("SELECT event_id FROM sync_events WHERE receipt_id = ?1 ORDER BY event_id"));
  TRY(ids.bind_all({receipt_id}));
  std::vector<std::string> event_ids;
  while (TRY(ids.step())) event_ids.push_back(TRY(ids.text(0)));
  ReceiptGraph graph;
  for (const auto& id : event_ids)
    if (auto event = TRY(load_event(connection, EventKind::receipt, id))) {
      graph.events.push_back(graph_event_of(*event));
      graph.values.push_back(std::move(*event));
    }
  return graph;
}

// The conflicting heads, sorted by id, or nothing when they agree.
std::vector<std::size_t> conflict_heads(const ReceiptGraph& graph) {
  auto heads = receipt_event_heads(graph.events);
  if (heads.size() < 2) return {};
  std::vector<std::size_t> indexes;
  std::set<std::string> keys;
  for (const GraphEvent* head : heads) {
    std::size_t i = static_cast<std::size_t>(head - graph.events.data());
    indexes.push_back(i);
    keys.insert(content_key(graph.values[i]));
  }
  if (keys.size() < 2) return {};
  std::sort(indexes.begin(), indexes.end(),
            [&](std::size_t a, std::size_t b) { return graph.events[a].id < graph.events[b].id; });
  return indexes;
}

}  // namespace

Result<std::vector<ReceiptConflict>> list_receipt_conflicts(database::Connection& connection) {
  // A quick look at the raw graph first: only receipts with two unnamed events can fork.
  std::map<std::string, std::pair<std::vector<std::string>, std::set<std::string>>> rows;
  {
    auto statement = TRY(connection.prepare("SELECT event_id, receipt_id, parent_event_ids_json FROM sync_events"));
    while (TRY(statement.step())) {
      auto& entry = rows[TRY(statement.text(1))];
      entry.first.push_back(TRY(statement.text(0)));
      Value parents;
      std::string error;
      if (records::parse_json_to(TRY(statement.text(2)), parents, error) && parents.is_array())
        for (const Value& p : parents.as_array())
          if (p.is_string()) entry.second.insert(p.as_string());
    }
  }
  std::vector<ReceiptConflict> conflicts;
  for (const auto& [receipt_id, entry] : rows) {
    std::size_t unnamed = 0;
    for (const auto& id : entry.first)
      if (!entry.second.contains(id)) ++unnamed;
    if (unnamed < 2) continue;
    auto graph = TRY(load_graph(connection, receipt_id));
    auto heads = conflict_heads(graph);
    if (heads.empty()) continue;
    ReceiptConflict conflict{receipt_id, false, {}};
    for (std::size_t i : heads) {
      const Value& event = graph.values[i];
      if (const Value* d = event.find("deletion"); d != nullptr && !d->is_null()) conflict.invoiceGroup = true;
      Value receipt;
      if (const Value* payload = event.find("payload"); payload != nullptr && payload->is_object())
        if (const Value* r = payload->find("receipt")) receipt = *r;
      conflict.versions.push_back({text(event, "eventId"), text(event, "occurredAt"), text(event, "kind"), receipt});
    }
    conflicts.push_back(std::move(conflict));
  }
  return conflicts;
}

Status append_resolution_event(database::Connection& connection, const Value& chosen,
                               const std::vector<std::string>& parents) {
  const std::string receipt_id = text(chosen, "receiptId");
  std::int64_t revision = 0;
  {
    auto statement = TRY(connection.prepare("SELECT COALESCE(MAX(revision), 0) FROM sync_events WHERE receipt_id = ?1"));
    TRY(statement.bind_all({receipt_id}));
    if (TRY(statement.step())) revision = TRY(statement.integer(0));
  }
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
  auto conflicts = TRY(list_receipt_conflicts(connection));
  auto found = std::find_if(conflicts.begin(), conflicts.end(),
                            [&](const ReceiptConflict& c) { return c.receiptId == receipt_id; });
  if (found == conflicts.end()) return fail(i18n::translate("core-storage.noSyncConflict"));
  std::set<std::string> versions;
  for (const auto& v : found->versions) versions.insert(v.eventId);
  std::set<std::string> expected(expected_event_ids.begin(), expected_event_ids.end());
  if (expected.size() != expected_event_ids.size() || expected != versions)
    return fail(i18n::translate("core-storage.syncConflictChanged"));
  if (!versions.contains(event_id)) return fail(i18n::translate("core-storage.conflictVersionForeign"));
  auto chosen = TRY(load_event(connection, EventKind::receipt, event_id));
  if (!chosen) return fail(i18n::translate("core-storage.conflictVersionGone"));
  auto graph = TRY(load_graph(connection, receipt_id));
  std::vector<std::string> heads;
  for (const GraphEvent* head : receipt_event_heads(graph.events)) heads.push_back(head->id);
  auto transaction = TRY(database::Transaction::begin(connection));
  if (text(*chosen, "kind") == "delete") {
    TRY(connection.run("UPDATE receipts SET deleted_at = ?1 WHERE id = ?2", {utc_now_text(), receipt_id}));
  } else {
    const Value* payload = chosen->find("payload");
    if (payload == nullptr || payload->is_null()) return fail(i18n::translate("core-storage.conflictVersionIncomplete"));
  }
  TRY(append_resolution_event(connection, *chosen, heads));
  TRY(transaction.commit());
  // The new head carries the chosen content; the row follows it and points at it.
  TRY(apply_receipt_events(connection, root, {receipt_id}));
  return {};
}

}  // namespace moraven::vault
