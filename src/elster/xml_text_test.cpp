// Text cleaned to ELSTER's repertoire and escaped, case by case.
#include "elster/xml_text.hpp"

#include <gtest/gtest.h>

namespace moraven::elster {
namespace {

TEST(ElsterXmlText, texts_are_cleaned_trimmed_and_escaped) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The trademark sign has no canonical decomposition and is dropped, but the spaces on both sides
  // of it stay: runs of spaces inside the text are not collapsed. The soft hyphen vanishes without
  // leaving a gap, unlike the no-break space, which becomes a plain space.
  const Case cases[] = {
      {"  Müller & Söhne  ", "Müller &amp; Söhne"},
      {"Café \u00B7 Bar", "Café, Bar"},
      {"A\u00B7B", "A.B"},
      {"\u201EZitat\u201C \u2013 \u0141\u00F3d\u017A\u2026", "&quot;Zitat&quot; - Lódz..."},
      {"5 \u20AC, \u2122 2026", "5 €,  2026"},
      {"\U0001F600\U0001F680", ""},
      {"    ", ""},
      {"O'Brien", "O'Brien"},
      {"<b>", "&lt;b&gt;"},
      {"Stra\u00DFe\u00ADname", "Straßename"},
      {"\u0218tefan \u0107", "Stefan c"},
      {"a\tb\u00A0c", "a b c"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_xml_text(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace moraven::elster
