#pragma once
// The user's language choice, kept as "language.json" in the configuration
// folder: {"language":"de"}.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "i18n/language.hpp"

namespace moraven::storage {
class Storage;
}

namespace moraven::i18n {

inline constexpr std::string_view language_file_name = "language.json";

// The file's content for a language (compact JSON).
std::string language_file_content(Language language);

// Reads a file's content; nothing when it is not exactly the record above.
std::optional<Language> read_language_file_content(std::string_view content);

// At start: takes over the language kept in the configuration folder. A
// missing, unreadable or invalid file leaves the language as it is.
void load_language(const std::filesystem::path& config_folder);

// Puts bytes into a file so that it holds either its old or its new content.
using FileWriter = std::function<Status(const std::filesystem::path& target, std::string_view bytes)>;

// Writes the choice into the configuration folder and only then switches the
// interface language. Without a configuration folder, or when the file cannot
// be written, the language stays as it was and the error text is returned.
Status save_language(const std::optional<std::filesystem::path>& config_folder, Language language,
                     const FileWriter& write);

// The same for the program's storage state: its configuration folder is the
// folder of its storage-location file; the file is written safely.
Status save_language(storage::Storage& storage, Language language);

}  // namespace moraven::i18n
