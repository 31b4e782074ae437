/*
 * Reads the two kinds of answer from the pre-filled data retrieval. Each function parses the text
 * within the XML limits, fails with the parser's message if that isn't possible, and otherwise
 * collects matching elements in document order.
 */
#include "elster_filing/vast_answers.hpp"

#include "xml/limits.hpp"

namespace moraven::elster_filing {

Result<std::vector<ProvidedItem>> parse_vast_list(std::string_view answer) {
  auto document = xml::parse_limited_xml(answer);
  if (!document) return fail(document.error().message);
  std::vector<ProvidedItem> items;
  for (const auto* element : xml::elements_in_order(document->root)) {
    if (element->localName != "Id") continue;
    const auto id = element->attribute("id");
    const auto kind = element->attribute("belegart");
    // An entry that lacks either attribute is skipped without an error, so an empty list is a
    // valid result.
    if (id && kind) items.push_back({std::string(*id), std::string(*kind)});
  }
  return items;
}

Result<std::vector<std::string>> parse_data_packets(std::string_view answer) {
  auto document = xml::parse_limited_xml(answer);
  if (!document) return fail(document.error().message);
  std::vector<std::string> packets;
  for (const auto* element : xml::elements_in_order(document->root)) {
    if (element->localName != "Datenpaket") continue;
    if (auto text = element->text()) packets.emplace_back(*text);
  }
  return packets;
}

}  // namespace moraven::elster_filing
