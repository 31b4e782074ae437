#pragma once
// Marking the optional modules (online banking, Qonto, PayPal, income tax)
// used or unused: a workspace setting recorded as a workspace event.

#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "records/json.hpp"
#include "storage/storage.hpp"

namespace moraven::backup {

enum class ModuleId : std::uint8_t { banking, qonto, paypal, incomeTax };

// Stores unusedModules[module] = !used and answers the workspace snapshot (JSON).
[[nodiscard]] Result<std::string> set_module_used(storage::Storage& storage, ModuleId module, bool used);

}  // namespace moraven::backup

namespace moraven::records {
template <>
inline constexpr auto json_codes<backup::ModuleId> = codes("banking", "qonto", "paypal", "incomeTax");
}  // namespace moraven::records
