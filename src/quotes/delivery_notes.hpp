#pragma once
// Delivery notes of accepted quotes, issued like every generated document.

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/receipt.hpp"
#include "storage/storage.hpp"

namespace moraven::quotes {

// The body of `create_delivery_note`: the issued note with its logo inlined.
[[nodiscard]] Result<records::Receipt> create_delivery_note(storage::Storage& storage,
                                                            const std::string& quote_id, records::Receipt note,
                                                            std::string_view pdf);

}  // namespace moraven::quotes
