#pragma once
// Whether a path from the page may be used, and the reading of files the
// user picked: shape checks, the page's file-access scope, the program's own
// data kept out of reach, size and kind limits.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace moraven::app {
class Application;
}

namespace moraven::storage {

class Storage;

// Absolute, without "." or ".." components.
[[nodiscard]] bool has_granted_shape(const std::filesystem::path& path);

// The path must have the granted shape and be allowed by the page's scope
// (the files and folders the user picked, minus what is fenced off).
[[nodiscard]] Status ensure_path_granted(app::Application& app, const std::filesystem::path& path);
// The same, from an argument text (a path or a "file:" URL).
[[nodiscard]] Result<std::filesystem::path> granted_path_from_arg(app::Application& app, std::string_view text);

// True when the scope allows the path and it is not fenced off.
[[nodiscard]] bool path_allowed_in_scope(app::Application& app, const std::filesystem::path& path);

// The program's own folders: configuration and data.
std::vector<std::filesystem::path> application_data_folders();

// Allows the open workspace's folder to the page and fences off its database
// files, the configuration folder and the program's data folders (the backup
// folder "Sicherungen" stays reachable). The fence is built before anything
// is allowed and never shrinks, so what it once protected stays protected.
void grant_workspace_scope(app::Application& app, Storage& storage);

// Refuses bytes that are program data themselves: a SQLite database, or a
// ZIP archive holding a "moraven.sqlite3".
[[nodiscard]] Status refuse_protected_app_data(std::string_view bytes);

struct PickedFileProfile {
  std::function<bool(const std::filesystem::path&)> accepts;
  std::string refusal_key;
  std::uint64_t limit;
};

[[nodiscard]] Result<std::string> read_picked_file(app::Application& app, Storage& storage, std::string_view text,
                                                   const PickedFileProfile& profile);

// The profile of read_granted_file: receipt files up to 200 MiB.
PickedFileProfile receipt_file_profile(std::uint64_t max_bytes);

}  // namespace moraven::storage
