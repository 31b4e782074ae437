#pragma once
// User text on its way into ELSTER XML: cleaned to the characters ELSTER
// accepts (the printable part of ISO 8859-15), trimmed and escaped.

#include <string>
#include <string_view>

namespace moraven::elster {

// Look-alike punctuation becomes its ASCII form, letters outside the
// repertoire lose their accents or disappear, the ends are trimmed, and
// "&", "<", ">" and the quotation mark are escaped. The apostrophe stays as
// it is, so every attribute is written in double quotes.
std::string escape_xml_text(std::string_view text);

// Whether a code point belongs to ELSTER's character repertoire.
bool in_elster_repertoire(char32_t c);

}  // namespace moraven::elster
