/*
 * Runs the questionnaire through the shared check_form and submit_form steps, giving them a
 * builder that makes the ELSTER data. The builder ignores the sender it is handed, as the data
 * names its own. Only sending works out the office number first, to record the filing under it.
 */
#include "elster_filing/registration_filing.hpp"

#include "elster_filing/filing_steps.hpp"
#include "elster_filing/registration_xml.hpp"
#include "i18n/translate.hpp"

namespace moraven::elster_filing {

namespace {

// The builder keeps a reference, so the registration must outlive it.
FormBuilder registration_builder(const Registration& registration) {
  return [&registration](const elster::Sender&, const elster::TransferSettings& transfer) {
    return build_registration(registration, transfer);
  };
}

// The office's first four characters when they are ASCII digits.
std::optional<std::string> filing_office(std::string_view office) {
  // A fifth byte of the form 10xxxxxx continues a UTF-8 character, so cutting after four would
  // split it. "9181 Nord" gives 9181, while " 9181" fails below on its space.
  if (office.size() < 4 || (office.size() > 4 && (static_cast<unsigned char>(office[4]) & 0xC0) == 0x80)) {
    return std::nullopt;
  }
  for (const char c : office.substr(0, 4)) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return std::string(office.substr(0, 4));
}

}  // namespace

Result<eric::CheckReply> check_registration_task(const Registration& registration) {
  return check_form(nullptr, false, registration_builder(registration));
}

Result<records::Filing> send_registration(storage::Storage& storage, const Registration& registration,
                                          const std::optional<std::string>& pin) {
  const auto office = filing_office(registration.office);
  if (!office) return fail(i18n::translate("core-accounting.registrationIncomplete"));
  return submit_form(storage, {"registration", *office, {}, false}, nullptr, pin, registration_builder(registration));
}

}  // namespace moraven::elster_filing
