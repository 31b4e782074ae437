/*
 * Maps operating-system error numbers to translated messages and falls back to the system's own
 * text.
 */
#include "database/io_error.hpp"

#include <cerrno>

#include "database/storage_fault.hpp"
#include "i18n/translate.hpp"

namespace moraven::database {

std::optional<std::string> storage_fault_text(int system_error) {
  switch (system_error) {
    case EACCES:
    case EPERM: return i18n::translate("core-storage.accessDenied");
    case EROFS: return i18n::translate("core-storage.readOnlyLocation");
    case ENOSPC:
    case EDQUOT: return i18n::translate("core-storage.storageFull");
    default: return std::nullopt;
  }
}

std::string describe_io_error(const std::error_code& error) {
  // The same number means something else in another category, so errno constants are compared for
  // these two alone.
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    // Missing paths are settled here because storage_fault_text answers nullopt for them.
    if (error.value() == ENOENT || error.value() == ENOTDIR) return i18n::translate("core-storage.fileOrFolderMissing");
    if (auto text = storage_fault_text(error.value())) return *text;
  }
  return error.message();
}

}  // namespace moraven::database
