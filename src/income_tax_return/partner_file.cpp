/*
 * Turns a year's taxpayer and business figures into a sealed JSON envelope, and such an envelope
 * back into the partner's part of the inputs. Giving runs from the stored figures through a fresh
 * code, a key derived from code and salt, and the sealing; opening checks the envelope, derives
 * the same key, unseals, lifts version 1 data to the present shape and only then reads the record.
 * Both directions share the key derivation and the format tag, so a change to either leaves
 * existing files unreadable. The code is returned beside the file and is not written into it.
 */
#include "income_tax_return/partner_file.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cmath>

#include "database/query.hpp"
#include "i18n/translate.hpp"
#include "income_tax_return/inputs_store.hpp"
#include "income_tax_return/view.hpp"
#include "master_data/checks.hpp"
#include "records/json.hpp"
#include "storage/granted_paths.hpp"
#include "storage/sealed_bytes.hpp"

namespace moraven::income_tax_return {

namespace {

// Exactly 32 symbols, so five bits pick one. I, L and O are absent because normalize_handover_code
// reads them as 1 and 0; adding one of them would produce codes that lose a distinction when
// typed.
constexpr std::string_view code_alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
// The envelope does not record this count. Changing it derives another key for files already
// handed over, and they would then be refused as if the code were wrong.
constexpr int key_iterations = 600'000;
// Used for writing only; opening takes the salt at whatever length the envelope holds.
constexpr std::size_t salt_size = 16;
constexpr std::uint64_t file_limit = 1'048'576;

std::string invalid() { return i18n::translate("core-accounting.partnerHandoverInvalid"); }
std::string wrong_code() { return i18n::translate("core-accounting.partnerHandoverCode"); }

// RAND_bytes reports success as 1 only. Any other result fails here, so the zero-filled buffer is
// never passed on as a salt, nonce or code.
Result<std::string> random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
    return fail(invalid());
  return bytes;
}

// Normalizing here, and not in the callers, makes sealing and opening agree on the password
// however the code is written: "abo1 cd23 ef45" gives the same key as "AB01-CD23-EF45" under the
// same salt.
Result<std::string> derive_handover_key(std::string_view code, std::string_view salt) {
  const std::string password = normalize_handover_code(code);
  std::string key(storage::kSealKeySize, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        key_iterations, EVP_sha256(), static_cast<int>(key.size()),
                        reinterpret_cast<unsigned char*>(key.data())) != 1)
    return fail(invalid());
  return key;
}

// A first version carried one way to work as "commute" instead of the list "commutes".
void migrate_handover_v1(records::Value& value) {
  records::Value* person = value.is_object() ? value.as_object().find("person") : nullptr;
  records::Value* wages =
      person != nullptr && person->is_object() ? person->as_object().find("wages") : nullptr;
  // Without a wages object there is nothing to convert; the value stays as it is, and the typed
  // read that follows judges it.
  if (wages == nullptr || !wages->is_object()) return;
  // Rebuilt member by member, which keeps the order: "commute":{…} becomes "commutes":[{…}] in the
  // same place, and "commute":null vanishes, leaving the list to its default.
  records::Object migrated;
  for (const records::Member& member : wages->as_object()) {
    if (member.key != "commute") {
      migrated.push_back(member.key, member.value);
    } else if (!member.value.is_null()) {
      migrated.push_back("commutes", records::Array{member.value});
    }
  }
  *wages = std::move(migrated);
}

// The trade tax's multiplier travels when it was estimated from a whole rate.
std::optional<std::uint16_t> rate_of(const TradeTaxFigures& trade) {
  // The range check has to precede the cast to 16 bits, which could not hold a larger value. A
  // rate of 410.0 passes as 410, while 410.5 yields none instead of being cut to 410.
  if (!trade.estimated || trade.rate < 0 || trade.rate > 65535 || std::trunc(trade.rate) != trade.rate)
    return std::nullopt;
  return static_cast<std::uint16_t>(trade.rate);
}

// Gathers what the partner receives. Missing inputs or a profit that is still open refuse the
// hand-over; a workspace without a business succeeds with the business left empty.
Result<records::PartnerHandover> figures(storage::Storage& storage, std::int32_t year) {
  const std::optional<records::IncomeTaxInputs> inputs = TRY(load_income_tax_inputs(storage, year));
  if (!inputs) return fail(i18n::translate("core-accounting.incomeTaxInputsMissing"));
  const BusinessTaxFigures business = TRY(business_tax_figures(storage, year));
  if (business.state == ProfitState::open) return fail(i18n::translate("core-accounting.partnerProfitOpen"));
  records::PartnerHandover handover;
  handover.year = year;
  handover.person = inputs->personA;
  if (business.state == ProfitState::no_business) return handover;
  records::PartnerBusiness own{business.activity, business.description, business.profitCents, std::nullopt};
  if (business.tradeTax) {
    own.tradeTax = records::PartnerTradeTax{business.tradeTax->earningsCents, business.tradeTax->measureCents,
                                            rate_of(*business.tradeTax), business.tradeTax->tradeTaxCents};
  }
  handover.business = std::move(own);
  return handover;
}

}  // namespace

// Capitals come first, so that "l" and "o" meet the same replacements as "L" and "O". The
// comparisons name ASCII ranges, hence no locale plays a part and bytes of other characters are
// dropped. "io-l0" becomes "1010".
std::string normalize_handover_code(std::string_view code) {
  std::string normalized;
  for (char c : code) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const bool letter = c >= 'A' && c <= 'Z';
    if (!letter && !(c >= '0' && c <= '9')) continue;
    if (c == 'I' || c == 'L') c = '1';
    if (c == 'O') c = '0';
    normalized += c;
  }
  return normalized;
}

Result<std::string> make_handover_code() {
  const std::string bytes = TRY(random_bytes(12));
  std::string code;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && i % 4 == 0) code += '-';
    // The mask keeps the low five bits. 256 byte values over 32 symbols is 8 for each, so no
    // symbol is favoured; twelve of them carry 60 random bits.
    code += code_alphabet[static_cast<unsigned char>(bytes[i]) & 0x1F];
  }
  return code;
}

Result<std::string> seal_partner_handover(const records::PartnerHandover& handover, std::string_view code) {
  // Salt and nonce are drawn anew for each file and travel readable in the envelope, because the
  // opener needs both before anything can be unsealed.
  const std::string salt = TRY(random_bytes(salt_size));
  const std::string nonce = TRY(random_bytes(storage::kSealNonceSize));
  const std::string key = TRY(derive_handover_key(code, salt));
  const std::optional<std::string> sealed =
      storage::seal_bytes(key, nonce, records::partner_handover_format, records::write_json(handover));
  if (!sealed) return fail(invalid());
  const records::Envelope envelope{std::string(records::partner_handover_format), 2,
                                   master_data::encode_base64(salt), master_data::encode_base64(nonce),
                                   master_data::encode_base64(*sealed)};
  return records::write_json(envelope);
}

Result<records::PartnerHandover> open_partner_handover_file(std::string_view bytes, std::string_view code) {
  const auto envelope = records::read_json<records::Envelope>(bytes);
  // Format, version, base64 and nonce length are all checked before the deliberately slow key
  // derivation.
  if (!envelope || envelope->format != records::partner_handover_format ||
      (envelope->version != 1 && envelope->version != 2))
    return fail(invalid());
  const std::optional<std::string> salt = master_data::decode_base64(envelope->salt);
  const std::optional<std::string> nonce = master_data::decode_base64(envelope->nonce);
  const std::optional<std::string> data = master_data::decode_base64(envelope->data);
  if (!salt || !nonce || nonce->size() != storage::kSealNonceSize || !data) return fail(invalid());
  const std::string key = TRY(derive_handover_key(code, *salt));
  const std::optional<std::string> plain =
      storage::open_sealed_bytes(key, *nonce, records::partner_handover_format, *data);
  // A mistyped code and altered data cannot be told apart at this point, so both give the code's
  // message. Failures after it mean the unsealed content does not read.
  if (!plain) return fail(wrong_code());
  auto value = records::parse_json(*plain);
  if (!value) return fail(invalid());
  // Must happen on the raw JSON, before the typed read, which knows only the list.
  if (envelope->version == 1) migrate_handover_v1(*value);
  auto handover = records::read_value<records::PartnerHandover>(*value);
  if (!handover) return fail(invalid());
  return handover;
}

Result<records::PartnerHandover> partner_handover_figures(storage::Storage& storage, std::int32_t year) {
  return with_disk_text(figures(storage, year));
}

Result<HandoverFile> partner_handover(storage::Storage& storage, std::int32_t year) {
  const records::PartnerHandover handover = TRY(partner_handover_figures(storage, year));
  const std::string code = TRY(make_handover_code());
  const std::string envelope = TRY(seal_partner_handover(handover, code));
  return HandoverFile{"Moraven-Partner-" + std::to_string(year) + ".moraven-partner",
                      std::vector<std::uint8_t>(envelope.begin(), envelope.end()), code};
}

Result<records::IncomeTaxInputs> open_partner_handover(app::Application& app, storage::Storage& storage,
                                                       std::int32_t year, std::string_view path,
                                                       std::string_view code) {
  // The predicate accepts any path: a renamed file still opens, and its content decides.
  const storage::PickedFileProfile profile{[](const std::filesystem::path&) { return true; },
                                           "core-accounting.partnerHandoverInvalid", file_limit};
  const std::string bytes = TRY(with_disk_text(storage::read_picked_file(app, storage, path, profile)));
  const records::PartnerHandover handover = TRY(open_partner_handover_file(bytes, code));
  // The year lies inside the sealed data, so it can be compared only after opening. The message
  // names the file's year, not the one asked for.
  if (handover.year != year)
    return fail(i18n::translate("core-accounting.partnerHandoverYear", {{"year", handover.year}}));
  std::optional<records::IncomeTaxInputs> inputs = TRY(with_disk_text(load_income_tax_inputs(storage, year)));
  records::IncomeTaxInputs merged = inputs.value_or(records::IncomeTaxInputs{});
  // The giver's personA becomes personB here. Both fields are overwritten as a whole, so a giver
  // without a business also clears a partnerBusiness entered earlier.
  merged.personB = handover.person;
  merged.partnerBusiness = handover.business;
  return merged;
}

}  // namespace moraven::income_tax_return
