/*
 * Lets ICU read the text as UTF-8 and lower-case it as a whole, so "Keine Teilnahmeberechtigung"
 * matches although the fragments searched for are in lower case.
 */
#include "income_tax/permission_message.hpp"

#include <unicode/unistr.h>

#include <string>

namespace moraven::income_tax {

bool is_permission_message(std::string_view text) {
  std::string lower;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower()
      .toUTF8String(lower);
  return lower.find("berechtigung") != std::string::npos || lower.find("berechtigt") != std::string::npos ||
         lower.find("teilnahme") != std::string::npos;
}

}  // namespace moraven::income_tax
