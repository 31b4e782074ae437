#pragma once
// Which computer last opened a workspace, and whether a folder lies in a
// folder that a cloud service synchronises. Two computers must never open
// one database file; devices share a workspace only through the vault.

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace moraven::storage {

inline constexpr std::string_view kComputerMarkerName = ".moraven-computer";

enum class MarkerState { ThisComputer, OtherComputer, Unknown };

// SHA-256 hex of a fixed prefix and the machine id; none without a machine id.
std::optional<std::string> machine_fingerprint();
std::optional<std::string> fingerprint_of_machine_id(const std::string& machine_id);

MarkerState computer_marker_state(const std::filesystem::path& root,
                                  const std::optional<std::string>& fingerprint = machine_fingerprint());
// Writes this computer's fingerprint into the marker; failures are ignored.
void write_computer_marker(const std::filesystem::path& root,
                           const std::optional<std::string>& fingerprint = machine_fingerprint());

// A path component "Dropbox", "CloudStorage" or beginning with "OneDrive".
bool in_cloud_synced_folder(const std::filesystem::path& path);

// Refuses a workspace in a cloud-synchronised folder that another computer
// opened last, and one whose database does not open.
[[nodiscard]] Status check_workspace_folder(const std::filesystem::path& root,
                                            const std::optional<std::string>& fingerprint = machine_fingerprint());

}  // namespace moraven::storage
