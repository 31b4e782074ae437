#pragma once
// The machine's identity as the system keeps it in /etc/machine-id.

#include <filesystem>
#include <optional>
#include <string>

namespace moraven::platform::folders {

// The trimmed content of the file (by default /etc/machine-id); none when it
// cannot be read or is empty.
std::optional<std::string> machine_id(const std::filesystem::path& file = "/etc/machine-id");

}  // namespace moraven::platform::folders
