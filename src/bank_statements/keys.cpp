/*
 * Reduces texts to keys that ignore case, spacing and punctuation, and maps each source of lines
 * to its statement family. Plain ASCII takes a short path; the first other byte sends the whole
 * text through ICU.
 */
#include "bank_statements/keys.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cctype>

namespace moraven::bank_statements {

namespace {

bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  // Takes in numeric characters beyond the decimal digits, such as fractions and superscripts.
  return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace

std::string bank_text_key(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool ascii = true;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      ascii = false;
      break;
    }
    // "Miete 03/25" becomes "miete0325".
    if (std::isalnum(byte)) out.push_back(static_cast<char>(std::tolower(byte)));
  }
  if (ascii) return out;

  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  icu::UnicodeString kept;
  for (int32_t i = 0; i < source.length();) {
    const UChar32 c = source.char32At(i);
    i += U16_LENGTH(c);
    if (!is_alphanumeric(c)) continue;
    // Each character is lowered alone and by the root locale, so neither its neighbours nor the
    // system language change the key.
    icu::UnicodeString one(c);
    kept.append(one.toLower(icu::Locale::getRoot()));
  }
  // Drops the ASCII prefix collected before the first other byte, since kept covers the text from
  // its start.
  out.clear();
  kept.toUTF8String(out);
  return out;
}

std::string_view statement_family(LineSource source) {
  switch (source) {
    // Both camt sources share one family, so their lines are not paired by similarity.
    case LineSource::camtFile:
    case LineSource::fintsCamt:
      return "camt";
    case LineSource::csvFile:
      return "csv";
    case LineSource::fintsMt940:
      return "mt940";
    case LineSource::qonto:
      return "qonto";
    case LineSource::paypal:
      return "paypal";
  }
  return "csv";
}

}  // namespace moraven::bank_statements
