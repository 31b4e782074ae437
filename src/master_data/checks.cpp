/*
 * Judges partner and service records before they are stored, and converts between bytes and base64
 * text. A partner passes through its plain limits first, then its IBAN, then its logo, and the
 * first failing stage decides the translated message. The logo stage decodes its data URL here to
 * see the real bytes, so the base64 rules also decide which logos pass. Nothing is changed or
 * remembered, so trimming and normalising stay with the caller.
 */
#include "master_data/checks.hpp"

#include <cctype>
#include <cmath>

#include "app/payload_bytes.hpp"
#include "i18n/translate.hpp"
#include "master_data/keys.hpp"
#include "tax/bank_values.hpp"

namespace moraven::master_data {

namespace {

bool spot_valid(const records::ReadingSpot& spot) {
  // Position and size are fractions of the page from 0 to 1, whereas pages count from 1.
  if (spot.page < 1 || spot.page > 30) return false;
  for (double v : {spot.x, spot.y, spot.width, spot.height})
    if (!std::isfinite(v) || v < 0 || v > 1) return false;
  // The small excess absorbs rounding in the sums: 0.5 + 0.5000005 still passes, 0.5 + 0.6 does
  // not.
  if (spot.x + spot.width > 1.000001 || spot.y + spot.height > 1.000001) return false;
  return character_count(spot.label) <= 100;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  // Empty text passes this test and decodes to an empty string, not to nullopt.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int fill = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Fill counts only as the third or fourth character of the last group; elsewhere "=" falls
      // through to the digit lookup.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++fill;
        continue;
      }
      // Once fill has begun no digit may follow, so "AB=C" is refused.
      if (fill > 0) return std::nullopt;
      v[k] = app::base64_digit(c);
      if (v[k] < 0) return std::nullopt;
    }
    const unsigned n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    // Each fill character drops one byte: "TQ==" has fill 2 and gives just "M".
    out.push_back(static_cast<char>((n >> 16) & 0xFF));
    if (fill < 2) out.push_back(static_cast<char>((n >> 8) & 0xFF));
    if (fill < 1) out.push_back(static_cast<char>(n & 0xFF));
  }
  return out;
}

std::string encode_base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Going through unsigned char keeps bytes above 127 from being sign-extended over the other
    // bits.
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kAlphabet[n & 63] : '=');
  }
  return out;
}

Status check_service_data(const records::Service& s) {
  // NaN fails each range comparison, so the percentages need no isfinite test, while an infinite
  // price does.
  const bool ok = (s.id.empty() || parses_as_uuid(s.id)) && !trim_text(s.description).empty() &&
                  character_count(s.description) <= 300 && std::isfinite(s.unitPrice) && s.unitPrice >= 0 &&
                  s.discountPercent >= 0 && s.discountPercent <= 100 && s.vatRate >= 0 && s.vatRate <= 100 &&
                  (!s.mergedInto || parses_as_uuid(*s.mergedInto));
  if (!ok) return fail(i18n::translate("core-receipts.serviceDataInvalid"));
  return {};
}

Status check_partner_logo(std::string_view logo) {
  if (logo.empty()) return {};
  constexpr std::string_view kPrefix = "data:image/png;base64,";
  if (logo.starts_with(kPrefix)) {
    auto bytes = decode_base64(logo.substr(kPrefix.size()));
    // The limit of 32768 applies to the decoded bytes, not to the longer base64 text.
    if (bytes && bytes->size() >= 4 && bytes->size() <= 32768 && bytes->compare(0, 4, "\x89PNG") == 0)
      return {};
  }
  return fail(i18n::translate("core-receipts.partnerLogoInvalid"));
}

bool check_reading_template(const records::ReadingTemplate& r) {
  // Spots that are not set are skipped, so a template with none passes.
  for (const auto* spot : {&r.vendor, &r.invoiceDate, &r.invoiceNumber, &r.grossAmount, &r.dueDate})
    if (*spot && !spot_valid(**spot)) return false;
  return true;
}

Status check_partner_data(const records::Customer& p) {
  // A name such as "&.-" is not blank but leaves an empty key, and is refused for that.
  bool ok = (p.id.empty() || parses_as_uuid(p.id)) && !trim_text(p.name).empty() &&
            character_count(p.name) <= 200 && character_count(p.email) <= 254 &&
            !normalize_key(p.name).empty();
  if (ok) {
    for (const std::string* field :
         {&p.contactName, &p.street, &p.postalCode, &p.city, &p.country, &p.vatId, &p.website})
      if (character_count(*field) > 300) ok = false;
  }
  ok = ok && character_count(p.notes) <= 5000 && (!p.reading || check_reading_template(*p.reading)) &&
       (!p.mergedInto || parses_as_uuid(*p.mergedInto));
  if (!ok) return fail(i18n::translate("core-receipts.partnerDataInvalid"));
  // A blank IBAN means none was given; other text must normalise.
  if (!trim_text(p.iban).empty() && !tax::normalize_iban(p.iban))
    return fail(i18n::translate("core-receipts.partnerIbanInvalid"));
  return check_partner_logo(p.logo);
}

}  // namespace moraven::master_data
