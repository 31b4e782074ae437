#include "app/messages.hpp"

#include <string_view>

#include "i18n/translate.hpp"

namespace moraven::app {

namespace {

// The catalog's text; the German wording while a catalog does not carry the
// key yet (the lookup then answers the key itself).
std::string translated(std::string_view key, std::string_view german) {
  std::string text = i18n::translate(key);
  if (text == key) return std::string(german);
  return text;
}

}  // namespace

std::string operation_aborted_text() {
  return translated("core-storage.operationAborted",
                    "Der Vorgang wurde unerwartet beendet. Bereits gespeicherte Änderungen bleiben erhalten; "
                    "bitte den Stand prüfen und erneut versuchen.");
}

std::string ipc_incomplete_text() {
  return translated("core-storage.ipcIncomplete",
                    "Die Datenübertragung innerhalb der App war unvollständig. Bitte erneut versuchen.");
}

}  // namespace moraven::app
