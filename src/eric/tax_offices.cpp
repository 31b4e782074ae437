/*
 * Gets the list of tax offices and converts tax numbers through the ERiC library. The office list
 * takes two stages: the state numbers first, then one query for each state, whose XML
 * append_offices adds to a common list. tax_offices_task and elster_tax_number enter with_eric
 * themselves; eric_tax_offices and make_tax_number expect their caller to have done so.
 */
#include "eric/tax_offices.hpp"

#include "eric/processing.hpp"
#include "xml/limits.hpp"

namespace moraven::eric {

namespace {

// The library writes the converted number into the buffer, which is read just when the code is 0.
Result<std::string> make_tax_number(const EricLibrary& library, const CText& tax_number, const CText& tax_office) {
  const auto make = TRY(library.function<EricMakeElsterStnrFn>("EricMakeElsterStnr"));
  EricBuffer buffer = TRY(create_eric_buffer(library));
  if (const int code = make(tax_number.get(), nullptr, tax_office.get(), buffer.handle()); code != 0) {
    return fail(eric_error_text(library, code));
  }
  return eric_buffer_text(buffer, library);
}

// Adds to the list and never clears it, so states accumulate. Text that does not parse adds
// nothing and reports no error.
void append_offices(std::string_view text, std::vector<TaxOffice>& offices) {
  auto document = xml::parse_limited_xml(text);
  if (!document) return;
  for (const xml::XmlElement* element : xml::elements_in_order(document->root)) {
    if (element->localName != "Finanzamt") continue;
    const auto* number = element->first_child("BuFaNummer");
    const auto* name = element->first_child("Name");
    // An office needs both number and name; an incomplete entry is skipped and the rest are kept.
    if (number == nullptr || name == nullptr) continue;
    const auto number_text = number->text();
    const auto name_text = name->text();
    if (!number_text || !name_text) continue;
    offices.push_back({std::string(*number_text), std::string(*name_text)});
  }
}

}  // namespace

Result<std::vector<TaxOffice>> eric_tax_offices(const EricLibrary& library) {
  const auto states = TRY(library.function<EricHoleFinanzamtLandNummernFn>("EricHoleFinanzamtLandNummern"));
  const auto offices_of = TRY(library.function<EricHoleFinanzaemterFn>("EricHoleFinanzaemter"));
  std::string state_list;
  {
    // The block ends this buffer's life before the loop makes its own; the text is kept in
    // state_list.
    EricBuffer buffer = TRY(create_eric_buffer(library));
    if (const int code = states(buffer.handle()); code != 0) return fail(eric_error_text(library, code));
    state_list = TRY(eric_buffer_text(buffer, library));
  }
  std::vector<TaxOffice> offices;
  for (const auto& state : element_texts(state_list, "FinanzamtLandNummer")) {
    const CText number = TRY(CText::of(state));
    EricBuffer buffer = TRY(create_eric_buffer(library));
    // One failing state fails the whole call, so callers do not get a list with a state silently
    // left out.
    if (const int code = offices_of(number.get(), buffer.handle()); code != 0) {
      return fail(eric_error_text(library, code));
    }
    append_offices(TRY(eric_buffer_text(buffer, library)), offices);
  }
  return offices;
}

Result<std::vector<TaxOffice>> tax_offices_task() {
  // The library is declared outside the lambda, so it outlives the run that uses it by reference.
  const EricLibrary library = TRY(open_eric());
  return with_eric<std::vector<TaxOffice>>(library, [&] { return eric_tax_offices(library); });
}

Result<std::string> elster_tax_number(const EricLibrary& library, std::string_view tax_number,
                                      std::string_view tax_office) {
  // Converted up front, so refused input fails before with_eric; the lambda borrows both texts.
  const CText number = TRY(CText::of(tax_number));
  const CText office = TRY(CText::of(tax_office));
  return with_eric<std::string>(library, [&] { return make_tax_number(library, number, office); });
}

}  // namespace moraven::eric
