#pragma once
// The message of its own for an errno of denied access, a read-only medium or
// a full disk. Libraries that report such a failure in their own words
// (SQLite, libzip) answer with this text instead.

#include <optional>
#include <string>

namespace moraven::database {

std::optional<std::string> storage_fault_text(int system_error);

}  // namespace moraven::database
