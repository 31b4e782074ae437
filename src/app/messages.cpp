/*
 * Looks up both texts by key at each call and keeps no copy of them.
 */
#include "app/messages.hpp"

#include "i18n/translate.hpp"

namespace moraven::app {

std::string operation_aborted_text() { return i18n::translate("core-storage.operationAborted"); }

std::string ipc_incomplete_text() { return i18n::translate("core-storage.ipcIncomplete"); }

}  // namespace moraven::app
