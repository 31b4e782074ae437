/*
 * Brings the pre-filled tax documents into the workspace and from there into a year's inputs.
 * Fetching stores the documents, and taking over later reads the stored ones without contacting
 * ELSTER. For a partner, the request must come first: it records the request id under the
 * partner's id number, and unlocking looks up the newest one to send it with the activation code.
 * The three steps that contact ELSTER answer with the year's refreshed view, while taking over
 * returns changed inputs and saves nothing.
 */
#include "income_tax_return/documents.hpp"

#include <algorithm>

#include "backup/report_pieces.hpp"
#include "database/query.hpp"
#include "elster_filing/data_retrieval.hpp"
#include "elster_filing/vast_documents.hpp"
#include "elster_filing/vast_records.hpp"
#include "i18n/translate.hpp"
#include "master_data/keys.hpp"
#include "workspace/bodies.hpp"

namespace moraven::income_tax_return {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Removes separators so that differently written tax numbers can be compared: "181/815/08155"
// becomes "18181508155".
std::string digits_of(std::string_view text) {
  std::string digits;
  std::ranges::copy_if(text, std::back_inserter(digits), is_digit);
  return digits;
}

bool blank(std::string_view text) { return master_data::trim_text(text).empty(); }

// What the user has entered wins. An empty value from the documents changes nothing.
void fill_when_empty(std::string& field, const std::string& value) {
  if (field.empty()) field = value;
}

// The document's tax number is the business's own: same tax office, same last eight digits.
bool same_tax_number(std::string_view document, const workspace::WorkspaceSettings& settings) {
  // The expected form is four digits of the tax office, a "0", then eight more digits. Any other
  // form counts as a different number.
  if (document.size() != 13 || !std::ranges::all_of(document, is_digit) || document[4] != '0') return false;
  const std::string business = digits_of(backup::tax_number_of_inputs(settings.state()));
  const std::optional<std::string>& office = settings.accountingProfile.taxOffice;
  // The length test on the business number must come before the subtraction of 8 below, which
  // would wrap around for a shorter text.
  if (business.size() < 8 || !office || office->size() != 4 || document.substr(0, 4) != *office) return false;
  // "1121081508150" matches the tax office "1121" and the business number "21/815/08150", since
  // both end in 81508150.
  return document.substr(5) == std::string_view(business).substr(business.size() - 8);
}

// An id number passed by the caller goes before the stored one, so a fetch also works before any
// inputs are saved. Both checks on the number run before ELSTER is contacted.
Result<IncomeTaxView> fetch(storage::Storage& storage, std::int32_t year, const std::string& person,
                            const std::optional<std::string>& pin,
                            const std::optional<std::string>& id_number) {
  const std::optional<records::IncomeTaxInputs> inputs = TRY(load_income_tax_inputs(storage, year));
  const workspace::WorkspaceSettings settings = TRY(workspace::current_workspace_state(storage));
  const bool partner = person == "b";
  // Stays empty when neither the caller nor the stored inputs supply a number; the check-digit
  // test then refuses it.
  std::string number;
  if (id_number) {
    number = *id_number;
  } else if (inputs && partner) {
    number = inputs->personB ? inputs->personB->idNumber : "";
  } else if (inputs) {
    number = inputs->personA.idNumber;
  }
  // Tested before the check digit so that someone who enters the tax number is told about the
  // mix-up instead of just getting the message for an invalid id number.
  if (backup::check_tax_id_number(number, backup::tax_number_of_inputs(settings.state())) == "taxNumber")
    return fail(i18n::translate("core-accounting.incomeTaxIdIsTaxNumber"));
  if (!backup::tax_id_check_digit_valid(number))
    return fail(i18n::translate("core-accounting.incomeTaxIdNumber"));
  const std::vector<elster_filing::FetchedDocument> documents =
      TRY(elster_filing::prefilled_data_task(settings, pin, {number, year, !partner}));
  // Reached only after a successful fetch, so a failed one leaves the documents stored earlier in
  // place. The person is reduced to "a" or "b" here, the two keys under which the documents are
  // read later.
  TRY(store_tax_documents(storage, year, partner ? "b" : "a", documents));
  return income_tax_view_of_year(storage, year);
}

// A partner given by the caller is used as a whole in place of the stored one, which allows a
// request before the inputs are saved.
Result<IncomeTaxView> request(storage::Storage& storage, std::int32_t year,
                              const std::optional<std::string>& pin,
                              const std::optional<records::PersonInputs>& given) {
  std::optional<records::PersonInputs> partner = given;
  if (!partner) {
    const std::optional<records::IncomeTaxInputs> inputs = TRY(load_income_tax_inputs(storage, year));
    if (inputs) partner = inputs->personB;
  }
  if (!partner || !backup::tax_id_check_digit_valid(partner->idNumber))
    return fail(i18n::translate("core-accounting.incomeTaxIdNumber"));
  const workspace::WorkspaceSettings settings = TRY(workspace::current_workspace_state(storage));
  const std::string request_id = TRY(elster_filing::permission_request_task(
      settings, pin, {partner->idNumber, partner->firstName, partner->lastName, partner->birthDate}));
  // Recorded only once ELSTER has returned an id. Without this row the unlock step has nothing to
  // activate.
  TRY(save_partner_request(storage, partner->idNumber, request_id));
  return income_tax_view_of_year(storage, year);
}

// Needs an earlier request for the same id number; a missing partner and a missing request are
// refused with separate messages.
Result<IncomeTaxView> unlock(storage::Storage& storage, std::int32_t year, const std::string& code,
                             const std::optional<std::string>& pin,
                             const std::optional<std::string>& partner_id) {
  std::optional<std::string> number = partner_id;
  if (!number) {
    const std::optional<records::IncomeTaxInputs> inputs = TRY(load_income_tax_inputs(storage, year));
    if (inputs && inputs->personB) number = inputs->personB->idNumber;
  }
  if (!number) return fail(i18n::translate("core-accounting.partnerMissing"));
  // Declared outside the block so that the id outlives the connection guard. The lock is released
  // at the end of the block and is not held while the activation is sent.
  std::optional<std::string> request_id;
  {
    auto guard = TRY(storage.lock_workspace_connection());
    request_id = TRY(latest_partner_request(guard.connection(), *number));
  }
  if (!request_id) return fail(i18n::translate("core-accounting.partnerRequestMissing"));
  const workspace::WorkspaceSettings settings = TRY(workspace::current_workspace_state(storage));
  // The code may be typed in lower case and with spaces around it: " abcd " is sent as "ABCD".
  // Only a to z are changed.
  std::string activation = master_data::trim_text(code);
  std::ranges::transform(activation, activation.begin(),
                         [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  TRY(elster_filing::permission_unlock_task(settings, pin, {*request_id, activation}));
  return income_tax_view_of_year(storage, year);
}

// Inputs given by the caller, such as an unsaved form, go before the stored ones.
Result<records::IncomeTaxInputs> apply(storage::Storage& storage, std::int32_t year,
                                       const std::optional<records::IncomeTaxInputs>& given) {
  std::optional<records::IncomeTaxInputs> inputs = given;
  if (!inputs) inputs = TRY(load_income_tax_inputs(storage, year));
  if (!inputs) return fail(i18n::translate("core-accounting.incomeTaxInputsMissing"));
  const std::vector<std::string> documents = TRY(load_tax_documents(storage, year, "a"));
  inputs->personA = elster_filing::read_vast_records(std::move(inputs->personA), documents);
  const elster_filing::VastAddress address = elster_filing::read_vast_address(documents);
  // A street or a postcode already entered blocks the whole address from the documents, so that a
  // different address is not merged into it. When both are blank, a city or house number already
  // entered is still kept.
  if (blank(inputs->street) && blank(inputs->postcode)) {
    fill_when_empty(inputs->street, address.street);
    fill_when_empty(inputs->houseNumber, address.houseNumber);
    fill_when_empty(inputs->houseNumberSuffix, address.houseNumberSuffix);
    fill_when_empty(inputs->postcode, address.postcode);
    fill_when_empty(inputs->city, address.city);
  }
  // Independent of the address: an empty IBAN is filled even when the street is already there.
  fill_when_empty(inputs->iban, address.iban);
  // Unlike the address, a tax number from the documents replaces the one entered. If it is the
  // business's own, the field is emptied instead. Documents without a tax number leave the field
  // alone.
  if (!address.taxNumber.empty()) {
    const workspace::WorkspaceSettings settings = TRY(workspace::current_workspace_state(storage));
    inputs->taxNumber = same_tax_number(address.taxNumber, settings) ? "" : address.taxNumber;
  }
  // Person B's documents change only person B's values; address, IBAN and tax number come from
  // person A's documents.
  if (inputs->personB) {
    const std::vector<std::string> partner = TRY(load_tax_documents(storage, year, "b"));
    inputs->personB = elster_filing::read_vast_records(std::move(*inputs->personB), partner);
  }
  return std::move(*inputs);
}

}  // namespace

Result<IncomeTaxView> fetch_tax_documents(storage::Storage& storage, std::int32_t year,
                                          const std::string& person, const std::optional<std::string>& pin,
                                          const std::optional<std::string>& id_number) {
  // The work sits in an inner function so that failures returned early by TRY pass through
  // with_disk_text too. The three functions below follow the same pattern.
  return with_disk_text(fetch(storage, year, person, pin, id_number));
}

Result<IncomeTaxView> request_partner_documents(storage::Storage& storage, std::int32_t year,
                                                const std::optional<std::string>& pin,
                                                const std::optional<records::PersonInputs>& partner) {
  return with_disk_text(request(storage, year, pin, partner));
}

Result<IncomeTaxView> unlock_partner_documents(storage::Storage& storage, std::int32_t year,
                                               const std::string& code, const std::optional<std::string>& pin,
                                               const std::optional<std::string>& partner_id) {
  return with_disk_text(unlock(storage, year, code, pin, partner_id));
}

Result<records::IncomeTaxInputs> apply_tax_documents(storage::Storage& storage, std::int32_t year,
                                                     const std::optional<records::IncomeTaxInputs>& inputs) {
  return with_disk_text(apply(storage, year, inputs));
}

}  // namespace moraven::income_tax_return
