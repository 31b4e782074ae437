#pragma once
// Marking the optional modules (online banking, Qonto, PayPal, income tax)
// used or unused: a workspace setting recorded as a workspace event.

#include <string>

#include "core/result.hpp"
#include "storage/storage.hpp"

namespace moraven::backup {

// True for "banking", "qonto", "paypal" and "incomeTax".
bool is_module_id(std::string_view module);

// Stores unusedModules[module] = !used and answers the workspace snapshot (JSON).
[[nodiscard]] Result<std::string> set_module_used(storage::Storage& storage, std::string_view module,
                                                  bool used);

}  // namespace moraven::backup
