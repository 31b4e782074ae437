#pragma once
// One entry of the three flag maps of the workspace settings (unused
// modules, cancelled recurring costs, settled recurring receipts), changed
// in one transaction together with its workspace event.

#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace moraven::receipts {

enum class WorkspaceFlagMap { unused_modules, cancelled_recurring_costs, settled_recurring_receipts };

// The caller holds the workspace read guard and the locked connection. A
// flag set to false stays in the map with the value false.
[[nodiscard]] Status set_workspace_flag(database::Connection& connection, const std::filesystem::path& root,
                                        WorkspaceFlagMap map, std::string_view key, bool flag);

}  // namespace moraven::receipts
