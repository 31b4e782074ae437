/*
 * Finds the user's home, documents, configuration and data folders from environment variables, the
 * account database and the XDG user-dirs file. The other lookups build on home_folder, and a
 * variable counts only when it holds an absolute path. The folders are computed anew on each call
 * and are not created here.
 */
#include "platform/folders/known_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace moraven::platform::folders {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;  // the XDG rules ignore relative values
  return path;
}

// The program's subfolder is appended in both cases. The home folder is looked up only when the
// variable is unusable, so its failure cannot spoil a valid XDG value.
Result<fs::path> xdg_folder(const char* variable, const fs::path& fallback_below_home) {
  if (auto base = absolute_variable(variable)) return *base / "moraven";
  return TRY(home_folder()) / fallback_below_home / "moraven";
}

}  // namespace

Result<fs::path> home_folder() {
  if (auto home = absolute_variable("HOME")) return *home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return fs::path(entry->pw_dir);
  }
  return fail(std::string("The home folder cannot be determined."));
}

std::optional<fs::path> documents_folder() {
  auto home = home_folder();
  if (!home) return std::nullopt;
  const fs::path config = absolute_variable("XDG_CONFIG_HOME").value_or(*home / ".config");
  std::ifstream file(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(file, line)) {
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    if (!line.starts_with(kKey)) continue;
    std::string value = line.substr(kKey.size());
    // The first line with the key decides, and a malformed one ends the search. The size check is
    // needed because a lone quote would be both front and back.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    value = value.substr(1, value.size() - 2);
    fs::path path;
    if (value.starts_with("$HOME")) {
      // "$HOME/Dokumente" leaves "/Dokumente" after five characters. Joining that absolute path
      // would replace the home folder, so relative_path drops the slash first.
      path = *home / fs::path(value.substr(5)).relative_path();
    } else if (value.starts_with('/')) {
      path = value;
    } else {
      return std::nullopt;
    }
    // A user-dirs entry pointing at the home folder itself means "disabled".
    if (path.lexically_normal().lexically_relative(home->lexically_normal()) == ".") return std::nullopt;
    return path;
  }
  return std::nullopt;
}

Result<fs::path> config_folder() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }

Result<fs::path> data_folder() { return xdg_folder("XDG_DATA_HOME", fs::path(".local") / "share"); }

}  // namespace moraven::platform::folders
