#pragma once
// The built-in directory of German banks' FinTS PIN/TAN servers: one line
// per bank code (bank code, server address, name, separated by tabs, in
// ascending order of the code), and the banks that want a customer id
// besides the login name.

#include <optional>
#include <string_view>

#include "records/bank.hpp"

namespace moraven::bank_fetch {

[[nodiscard]] std::string_view bank_directory_text();

// The bank of that exact code, or none.
[[nodiscard]] std::optional<records::FintsBankInfo> bank_directory_lookup(std::string_view code);

}  // namespace moraven::bank_fetch
