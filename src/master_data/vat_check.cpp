/*
 * Asks the confirmation service about a partner's VAT-ID and turns its answer into a confirmation
 * record. confirm_vat_id_body runs the steps: it reads the settings under the workspace guards,
 * checks both numbers and the address, sends one POST and hands the parsed answer to
 * confirmation_of. The order of the checks decides which message appears when several things are
 * wrong, with the own number before the partner's. A confirmation is remembered before it is
 * returned, including one that says the number is invalid.
 */
#include "master_data/vat_check.hpp"

#include "i18n/translate.hpp"
#include "master_data/keys.hpp"
#include "master_data/network.hpp"
#include "master_data/saving.hpp"
#include "platform/http/http.hpp"
#include "tax/country.hpp"
#include "workspace/settings.hpp"

namespace moraven::master_data {

namespace {

// Only the exact capitals count once blanks are trimmed: " A " is a match, while "AB" or "a" gives
// no value.
std::optional<records::VatFieldMatch> field_match(const std::optional<std::string>& letter) {
  if (!letter) return std::nullopt;
  const std::string t = trim_text(*letter);
  if (t == "A") return records::VatFieldMatch::match;
  if (t == "B") return records::VatFieldMatch::mismatch;
  if (t == "C") return records::VatFieldMatch::notRequested;
  if (t == "D") return records::VatFieldMatch::notProvided;
  return std::nullopt;
}

std::string unavailable(std::string_view status) {
  return i18n::translate("core-receipts.vatCheckUnavailable", {{"status", status}});
}

}  // namespace

// The number is normalized as German, so 123456789 becomes DE123456789, while ATU12345678 is
// refused. The length check turns away a bare DE. A missing profile or a vatId that is not a
// string ends in the same message.
Result<std::string> requester_vat_id(const std::optional<records::Value>& profile) {
  std::string own;
  if (profile && profile->is_object())
    if (const records::Value* v = profile->find("vatId"); v && v->is_string()) own = v->as_string();
  const std::string normalized = tax::normalize_vat_id("DE", own);
  if (!normalized.starts_with("DE") || normalized.size() <= 2)
    return fail(i18n::translate("core-receipts.vatCheckOwnMissing"));
  return normalized;
}

Result<std::string> confirmable_vat_id(const records::Customer& partner) {
  const std::string normalized = tax::normalize_vat_id(partner.country, partner.vatId);
  if (normalized.size() < 2) return fail(i18n::translate("core-receipts.vatCheckNotEu"));
  const auto country = tax::country_code_of_name(normalized.substr(0, 2));
  if (!country) return fail(i18n::translate("core-receipts.vatCheckNotEu"));
  // Comes before the check for a bare prefix, so DE alone is reported as domestic and AT alone as
  // not an EU number.
  if (*country == "DE") return fail(i18n::translate("core-receipts.vatCheckDomestic"));
  if (normalized.size() == 2) return fail(i18n::translate("core-receipts.vatCheckNotEu"));
  return normalized;
}

Result<records::VatConfirmation> confirmation_of(const records::Answer& answer, const std::string& vat_id,
                                                 const std::string& requester) {
  const std::string& s = answer.status;
  bool valid = false;
  if (s == "evatr-0000" || s == "evatr-2008") {
    valid = true;
  } else if (s == "evatr-2001" || s == "evatr-2002" || s == "evatr-2006") {
    // These statuses are a finished check with a negative result, so they yield a confirmation
    // with `valid` false rather than an error.
    valid = false;
  } else if (s == "evatr-0004" || s == "evatr-2005" || s == "evatr-0006") {
    return fail(i18n::translate("core-receipts.vatCheckOwnInvalid", {{"vatId", requester}}));
  } else if (s == "evatr-0005" || s == "evatr-0012" || s == "evatr-2003") {
    return fail(i18n::translate("core-receipts.vatCheckSyntax", {{"vatId", vat_id}}));
  } else if (s == "evatr-0008") {
    return fail(i18n::translate("core-receipts.vatCheckLimit"));
  } else {
    return fail(unavailable(s));
  }
  records::VatConfirmation c;
  c.vatId = vat_id;
  c.requester = requester;
  // The time given by the service wins; the local clock fills in when the answer has none.
  c.checkedAt = answer.anfrageZeitpunkt.value_or(now_text());
  c.status = s;
  c.valid = valid;
  c.name = field_match(answer.ergFirmenname);
  c.street = field_match(answer.ergStrasse);
  c.postalCode = field_match(answer.ergPlz);
  c.city = field_match(answer.ergOrt);
  c.validFrom = answer.gueltigAb;
  c.validTo = answer.gueltigBis;
  c.reference = answer.id;
  return c;
}

Result<records::VatConfirmation> confirm_vat_id_body(storage::Storage& storage,
                                                     const records::Customer& partner) {
  std::string base;
  std::optional<records::Value> profile;
  {
    // Both guards end with this block, so that nothing waits for them during a request that may
    // take up to 30 seconds.
    auto guard = TRY(storage.read_workspace());
    auto connection = TRY(storage.lock_workspace_connection());
    auto state = TRY(workspace::load_workspace_state(connection.connection(), guard.root()));
    profile = state.invoiceProfile;
    base = TRY(service_address(connection.connection(), kVatServiceSetting, kVatServiceDefault));
  }
  const std::string requester = TRY(requester_vat_id(profile));
  auto client = master_client_builder().whole_timeout(std::chrono::seconds(30)).build();
  if (!client) return fail(client.error());
  const std::string vat_id = TRY(confirmable_vat_id(partner));
  const std::string name = trim_text(partner.name);
  const std::string street = trim_text(partner.street);
  const std::string postal = trim_text(partner.postalCode);
  const std::string city = trim_text(partner.city);
  // Name and city are required, and blanks alone count as missing; street and postal code are
  // merely left out of the request when empty.
  if (name.empty() || city.empty()) return fail(i18n::translate("core-receipts.vatCheckAddress"));
  records::Object body;
  body.push_back("anfragendeUstid", requester);
  body.push_back("angefragteUstid", vat_id);
  body.push_back("firmenname", name);
  if (!street.empty()) body.push_back("strasse", street);
  if (!postal.empty()) body.push_back("plz", postal);
  body.push_back("ort", city);
  // One attempt only: the service counts qualified requests.
  auto request = platform::http::Request(platform::http::Method::post, base + "/app/v1/abfrage")
                     .header("Content-Type", "application/json")
                     .body(records::write_value(records::Value(std::move(body))))
                     .limit(kVatAnswerLimit);
  auto answer = client->send(request);
  if (!answer) return fail(i18n::translate("core-receipts.vatCheckOffline", {{"error", answer.error()}}));
  // Read before the answer is moved into the body reader.
  const long status = answer->status;
  auto text = platform::http::read_body_limited(std::move(*answer), kVatAnswerLimit);
  if (!text) return fail(unavailable(std::to_string(status)));
  // The HTTP status does not decide: a 500 with a readable body is evaluated like a 200, and the
  // number appears only in the message for a body that cannot be read.
  auto read = records::read_json<records::Answer>(*text);
  if (!read) return fail(unavailable(std::to_string(status)));
  auto confirmation = TRY(confirmation_of(*read, vat_id, requester));
  remember_issued_confirmation(confirmation);
  return confirmation;
}

}  // namespace moraven::master_data
