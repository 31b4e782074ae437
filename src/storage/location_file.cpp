/*
 * Reads and writes the small JSON file that names the workspace folder under "dataRoot". Reading
 * keeps three outcomes apart: no file, a usable absolute folder, and an error for a file that is
 * unreadable, damaged or without such a folder. Writing goes through the atomic helper, so a
 * failed write keeps the previous location.
 */
#include "storage/location_file.hpp"

#include <fstream>
#include <sstream>

#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "storage/files.hpp"
#include "storage/storage.hpp"

namespace moraven::storage {

namespace fs = std::filesystem;

Result<std::optional<fs::path>> read_storage_location(const fs::path& file) {
  std::error_code error;
  const auto status = fs::status(file, error);
  // A missing file is a normal answer, while a refused permission, for example, must not pass for
  // one.
  if (error && error != std::errc::no_such_file_or_directory) {
    return fail(i18n::translate("core-storage.locationUnreadable", {{"error", error.message()}}));
  }
  if (!fs::exists(status)) return std::optional<fs::path>{};
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return fail(i18n::translate("core-storage.locationUnreadable",
                                {{"error", std::error_code(errno, std::generic_category()).message()}}));
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto value = records::parse_json(buffer.str());
  if (!value) return fail(i18n::translate("core-storage.locationDamaged", {{"error", value.error()}}));
  const records::Value* root = value->is_object() ? value->find("dataRoot") : nullptr;
  if (root == nullptr || !root->is_string() || !fs::path(root->as_string()).is_absolute()) {
    return fail(i18n::translate("core-storage.locationNotAbsolute"));
  }
  return std::optional<fs::path>(fs::path(root->as_string()));
}

// The folder must be absolute: it is stored unchecked, and read_storage_location refuses a
// relative one.
Status write_storage_location_file(const fs::path& file, const fs::path& folder) {
  records::Object object;
  object.set("dataRoot", records::Value(folder.string()));
  return write_file_atomically(file, records::write_value(records::Value(std::move(object)), records::Layout::indented));
}

Status write_storage_location(Storage& storage, const fs::path& folder) {
  return write_storage_location_file(storage.location_file(), folder);
}

}  // namespace moraven::storage
