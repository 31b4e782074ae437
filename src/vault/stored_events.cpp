/*
 * Validates the events stored in a workspace database and refuses receipt versions whose parent
 * links form a cycle. verify_database_events takes the receipts first: they are loaded and
 * validated, then reduced to VersionLink entries and sorted topologically. The other kinds follow,
 * with bank events going through the bank log's own loader. The first failure ends the run and is
 * what the caller gets.
 */
#include "vault/stored_events.hpp"

#include <fmt/format.h>

#include <string>
#include <unordered_map>

#include "bank_statements/event_log.hpp"
#include "i18n/translate.hpp"
#include "vault/events.hpp"
#include "vault/reading.hpp"

namespace moraven::vault {

using records::Value;

namespace {

// A member that is absent or not a string reads as empty text, so the caller gets no error from
// it.
std::string text_member(const Value& event, std::string_view key) {
  const Value* v = event.find(key);
  return v != nullptr && v->is_string() ? v->as_string() : std::string();
}

// The ids of a kind's stored events in the order they are checked.
std::string_view id_order_sql(EventKind kind) {
  switch (kind) {
    case EventKind::receipt:
      return "SELECT event_id FROM sync_events ORDER BY revision, event_id";
    case EventKind::workspace:
      return "SELECT event_id FROM workspace_events";
    case EventKind::master:
      return "SELECT event_id FROM master_events ORDER BY revision, event_id";
    case EventKind::payment:
      return "SELECT event_id FROM payment_events ORDER BY event_id";
    case EventKind::filing:
      return "SELECT event_id FROM filing_events ORDER BY event_id";
    case EventKind::bank:
      return "SELECT event_id FROM bank_events ORDER BY revision, event_id";
    case EventKind::tax:
      return "SELECT event_id FROM tax_events ORDER BY event_id";
  }
  return {};
}

Result<std::vector<Value>> checked_events_of(database::Connection& connection, EventKind kind) {
  std::vector<std::string> ids;
  {
    // The ids are collected first and the statement ends with this block, so it is no longer open
    // while load_event uses the same connection.
    auto statement = TRY(connection.prepare(id_order_sql(kind)));
    while (TRY(statement.step())) ids.push_back(TRY(statement.text(0)));
  }
  std::vector<Value> events;
  for (const auto& id : ids) {
    auto event = TRY(load_event(connection, kind, id));
    if (!event) continue;
    TRY(validate_event(kind, *event, id));
    // Only receipts are kept, because their links are compared with each other afterwards; the
    // other kinds return an empty vector.
    if (kind == EventKind::receipt) events.push_back(std::move(*event));
  }
  return events;
}

// Bank events are read as the bank log reads them, so a stored event that
// the bank side could not load is refused here too.
Status check_stored_bank_events(database::Connection& connection) {
  for (const auto& event : TRY(bank_statements::load_all_bank_event_payloads(connection)))
    TRY(bank_statements::validate_bank_event(event, event.eventId));
  return {};
}

}  // namespace

Status check_receipt_event_order(const std::vector<Value>& receipt_events) {
  std::vector<VersionLink> links;
  links.reserve(receipt_events.size());
  for (const Value& event : receipt_events) {
    VersionLink link{text_member(event, "eventId"), text_member(event, "receiptId"), {}};
    if (const Value* parents = event.find("parentEventIds"); parents != nullptr && parents->is_array())
      for (const Value& parent : parents->as_array())
        if (parent.is_string()) link.parents.push_back(parent.as_string());
    links.push_back(std::move(link));
  }
  return check_receipt_version_links(links);
}

Status check_receipt_version_links(const std::vector<VersionLink>& links) {
  // The keys are views into links, which stays unchanged for the whole call; emplace keeps the
  // first index if an event id occurs twice.
  std::unordered_map<std::string_view, std::size_t> index;
  for (std::size_t i = 0; i < links.size(); ++i) index.emplace(links[i].event_id, i);
  std::vector<std::vector<std::size_t>> children(links.size());
  std::vector<std::size_t> in_degree(links.size(), 0);
  for (std::size_t i = 0; i < links.size(); ++i)
    for (const auto& parent : links[i].parents) {
      auto found = index.find(parent);
      if (found == index.end() || links[found->second].receipt_id != links[i].receipt_id) continue;
      children[found->second].push_back(i);
      // A parent named twice adds two child entries and raises the degree by 2, so the countdown
      // below still reaches 0.
      ++in_degree[i];
    }
  std::vector<std::size_t> stack;
  for (std::size_t i = 0; i < links.size(); ++i)
    if (in_degree[i] == 0) stack.push_back(i);
  std::size_t processed = 0;
  while (!stack.empty()) {
    std::size_t at = stack.back();
    stack.pop_back();
    ++processed;
    for (std::size_t child : children[at])
      if (--in_degree[child] == 0) stack.push_back(child);
  }
  // Events on a cycle, or behind one, never reach degree 0. With a and b as each other's parent
  // and c after a, the stack starts empty, so 0 of 3 are processed. An empty list compares 0 with
  // 0 and passes.
  if (processed != links.size()) return fail(i18n::translate("core-storage.vaultVersionCycle"));
  return {};
}

Status verify_database_events(database::Connection& connection) {
  auto receipts = TRY(checked_events_of(connection, EventKind::receipt));
  TRY(check_receipt_event_order(receipts));
  for (EventKind kind : kEventKinds) {
    if (kind == EventKind::receipt) continue;
    if (kind == EventKind::bank) TRY(check_stored_bank_events(connection));
    else TRY(checked_events_of(connection, kind));
  }
  return {};
}

}  // namespace moraven::vault
