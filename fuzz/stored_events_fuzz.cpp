// Feeds arbitrary JSON to the event validators of the seven kinds; what one
// of them accepts is stored through the outbox, read back by the stored-event
// reader (the same vault text) and passes the check of a database's events.
// An array is taken as receipt events for the version-order check.

#include <cstdlib>

#include "fuzz/fuzz_support.hpp"
#include "outbox/events.hpp"
#include "records/json.hpp"
#include "storage/storage.hpp"
#include "vault/reading.hpp"
#include "vault/stored_events.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  auto value = records::parse_json(fuzz::text_of(data, size));
  if (!value) return 0;
  if (value->is_array()) {
    auto ordered = vault::check_receipt_event_order(value->as_array());
    if (!ordered && ordered.error().empty()) std::abort();
    return 0;
  }
  const records::Value* id = value->find("id");
  if (!value->is_object() || id == nullptr || !id->is_string()) return 0;
  static fuzz::ReusedWorkspace workspaces(300);
  for (outbox::EventKind kind : outbox::kEventKinds) {
    auto valid = vault::validate_event(kind, *value, id->as_string());
    if (!valid) {
      if (valid.error().empty()) std::abort();
      continue;
    }
    auto& workspace = workspaces.next();
    auto guard = workspace.storage().lock_workspace_connection();
    if (!guard) std::abort();
    auto& connection = guard->connection();
    outbox::Event event{kind, id->as_string(), *value};
    auto stored = outbox::store_event(connection, event, std::nullopt);
    if (!stored) continue;  // refused by the store's own checks
    auto loaded = outbox::load_event(connection, kind, id->as_string());
    if (!loaded || !*loaded) std::abort();
    if (outbox::event_text(**loaded) != outbox::event_text(*value)) std::abort();
    auto checked = vault::verify_database_events(connection);
    if (!checked && checked.error().empty()) std::abort();
  }
  return 0;
}
