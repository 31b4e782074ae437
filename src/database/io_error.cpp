#include "database/io_error.hpp"

#include <cerrno>

#include "i18n/translate.hpp"

namespace moraven::database {

std::string describe_io_error(const std::error_code& error) {
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    switch (error.value()) {
      case ENOENT:
      case ENOTDIR: return i18n::translate("core-storage.fileOrFolderMissing");
      case EACCES:
      case EPERM: return i18n::translate("core-storage.accessDenied");
      case EROFS: return i18n::translate("core-storage.readOnlyLocation");
      case ENOSPC:
      case EDQUOT: return i18n::translate("core-storage.storageFull");
      default: break;
    }
  }
  return error.message();
}

}  // namespace moraven::database
