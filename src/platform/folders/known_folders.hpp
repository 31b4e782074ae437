#pragma once
// The user's folders by the XDG conventions, derived from $HOME and the XDG
// variables so that tests can point them at a temporary folder.

#include <filesystem>
#include <optional>

#include "core/result.hpp"

namespace moraven::platform::folders {

// $HOME, or the account's home folder when it is unset.
[[nodiscard]] Result<std::filesystem::path> home_folder();
// The Documents folder named in the XDG user-dirs file; none when the file
// names none (callers then use the home folder joined with "Documents").
[[nodiscard]] std::optional<std::filesystem::path> documents_folder();
// $XDG_CONFIG_HOME/moraven, or ~/.config/moraven.
[[nodiscard]] Result<std::filesystem::path> config_folder();
// $XDG_DATA_HOME/moraven, or ~/.local/share/moraven.
[[nodiscard]] Result<std::filesystem::path> data_folder();

}  // namespace moraven::platform::folders
