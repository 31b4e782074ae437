/*
 * Converts a language to a one-member JSON document and back, and moves it between the disk and
 * the process-wide choice. Loading passes the file's bytes through the parser and sets the choice
 * only when a known code comes out. Saving runs the other way through a writer supplied by the
 * caller, with the storage overload only working out the folder and the writer.
 */
#include "i18n/language_file.hpp"

#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "i18n/text_tree.hpp"
#include "i18n/translate.hpp"
#include "storage/files.hpp"
#include "storage/storage.hpp"

namespace moraven::i18n {

std::string language_file_content(Language language) {
  return fmt::format("{{\"language\":{}}}", json_quote(language_code(language)));
}

std::optional<Language> read_language_file_content(std::string_view content) {
  auto tree = parse_text_tree(content);
  if (!tree || tree->is_text()) return std::nullopt;
  const TextObject& object = tree->object();
  // The size test comes first because object[0] does not exist for an empty object.
  if (object.size() != 1 || object[0].key != "language" || !object[0].tree.is_text()) return std::nullopt;
  return language_from_code(object[0].tree.text());
}

void load_language(const std::filesystem::path& config_folder) {
  std::ifstream in(config_folder / language_file_name, std::ios::binary);
  if (!in) return;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return;
  if (auto language = read_language_file_content(content)) set_interface_language(*language);
}

Status save_language(const std::optional<std::filesystem::path>& config_folder, Language language,
                     const FileWriter& write) {
  if (!config_folder || config_folder->empty()) return fail(translate("core-storage.configFolderMissing"));
  // A write error leaves the function here, so the switch below happens only after the write
  // succeeded.
  TRY(write(*config_folder / language_file_name, language_file_content(language)));
  set_interface_language(language);
  return {};
}

Status save_language(storage::Storage& storage, Language language) {
  std::optional<std::filesystem::path> config_folder;
  // A bare file name has no parent path; the folder then stays unset and the other overload
  // reports it as missing.
  if (!storage.location_file().empty() && storage.location_file().has_parent_path())
    config_folder = storage.location_file().parent_path();
  return save_language(config_folder, language, [](const std::filesystem::path& target, std::string_view bytes) {
    return storage::write_file_atomically(target, bytes);
  });
}

}  // namespace moraven::i18n
