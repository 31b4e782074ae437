#pragma once
// Checks of the events a workspace database already holds: every stored
// event passes the validators that guard vault files, and the versions of
// each receipt form no cycle. Used before a database that did not grow on
// this device is taken over, and by the merge for the receipts it touches.

#include <string>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/json_value.hpp"

namespace moraven::vault {

// Receipt events as their vault files hold them: fails with
// "core-storage.vaultVersionCycle" when the parent links of one receipt's
// versions run in a circle. Parents stored nowhere or of another receipt
// are ignored.
[[nodiscard]] Status check_receipt_event_order(const std::vector<records::Value>& receipt_events);

// The same check over the links alone.
struct VersionLink {
  std::string event_id;
  std::string receipt_id;
  std::vector<std::string> parents;
};
[[nodiscard]] Status check_receipt_version_links(const std::vector<VersionLink>& links);

// Every stored event of the seven kinds, validated against its own id, in
// the kinds' order (receipts and their version order first); the first
// failure is answered.
[[nodiscard]] Status verify_database_events(database::Connection& connection);

}  // namespace moraven::vault
