#pragma once
// Recording that invoices went out outside the program (by hand, on paper,
// through another mail program): each unsent invoice the inbox lists for a
// search gets a manual "sent" entry in its delivery history.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "storage/storage.hpp"

namespace moraven::backup {

// UTC with milliseconds and "Z", as the delivery history writes its times.
std::string delivery_time_text(std::chrono::system_clock::time_point time);

// Answers how many invoices were selected. They are stored one by one: when
// one fails, those before it keep their entry.
[[nodiscard]] Result<std::uint64_t> mark_listed_invoices_sent(storage::Storage& storage,
                                                              std::string_view search);

}  // namespace moraven::backup
