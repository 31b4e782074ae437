/*
 * Searches the receipts table for rows that repeat a given receipt, and derives a purpose for a
 * receipt from earlier rows. For duplicates, SQL narrows the rows by exact columns, and vendor and
 * number are then compared through comparison_key, so spacing, punctuation and case do not matter.
 * The purpose search uses the same key to recognise the partner, then keeps an earlier purpose
 * only if it stands as a whole word in the receipt's text. Both searches only read from the
 * database.
 */
#include "receipts/duplicates.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <set>
#include <vector>

#include "i18n/translate.hpp"
#include "master_data/keys.hpp"
#include "master_data/tables.hpp"
#include "receipts/validation.hpp"
#include "records/money.hpp"

namespace moraven::receipts {

namespace {

bool is_letter_or_digit(UChar32 c) {
  return u_isUAlphabetic(c) || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_isdigit(c) ||
         u_charType(c) == U_LETTER_NUMBER || u_charType(c) == U_OTHER_NUMBER;
}

// The root locale keeps the result independent of the machine's language; under Turkish rules "I"
// would become a dotless i and no longer match.
std::string lower(std::string_view text) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// The code point that ends just before `at`, or none at the start.
std::optional<UChar32> char_before(const icu::UnicodeString& text, int32_t at) {
  if (at <= 0) return std::nullopt;
  return text.char32At(text.moveIndex32(at, -1));
}

std::optional<UChar32> char_at(const icu::UnicodeString& text, int32_t at) {
  if (at >= text.length()) return std::nullopt;
  return text.char32At(at);
}

// Compares exactly, so callers lower-case both strings first. A hit counts only when no letter or
// digit touches it on either side: "reise" is found in "die reise." but not in "reisebus".
bool occurs_as_word(const std::string& haystack, const std::string& needle) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(haystack);
  const icu::UnicodeString word = icu::UnicodeString::fromUTF8(needle);
  int32_t from = 0;
  while (true) {
    const int32_t at = text.indexOf(word, from);
    if (at < 0) return false;
    const auto before = char_before(text, at);
    const auto after = char_at(text, at + word.length());
    if ((!before || !is_letter_or_digit(*before)) && (!after || !is_letter_or_digit(*after))) return true;
    from = at + word.length();
  }
}

}  // namespace

// Filters by code point and then lower-cases what is left: "ACME GmbH & Co." and "acme-gmbh-co"
// both give "acmegmbhco", and "RE 17/2" gives "re172".
std::string comparison_key(std::string_view text) {
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString kept;
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    if (is_letter_or_digit(c)) kept.append(c);
    // Moves by one code point, which is two units for a surrogate pair; a plain increment would
    // land inside the pair.
    i = u.moveIndex32(i, 1);
  }
  kept.toLower(icu::Locale::getRoot());
  std::string out;
  kept.toUTF8String(out);
  return out;
}

Result<bool> find_duplicate_receipts(database::Connection& connection, const Receipt& receipt,
                                     bool only_with_content) {
  // Receipts with invoiceData, cancellations and receipts with a blank vendor or number are
  // answered with false before any query runs.
  if (receipt.invoiceData || receipt.cancelsReceiptId || master_data::trim_text(receipt.vendor).empty() ||
      master_data::trim_text(receipt.invoiceNumber).empty())
    return false;
  auto statement = TRY(connection.prepare(kDuplicateCandidatesQuery));
  // The order here is that of ?1 to ?6 in the query. The receipt's own id comes first so that its
  // stored row is left out.
  TRY(statement.bind_all({receipt.id, receipt.kind, receipt.invoiceDate, receipt.currency,
                          records::round_to_cents(receipt.grossAmount * 100),
                          std::int64_t{only_with_content ? 1 : 0}}));
  const std::string vendor = comparison_key(receipt.vendor);
  const std::string number = comparison_key(receipt.invoiceNumber);
  while (TRY(statement.step())) {
    if (comparison_key(TRY(statement.text(0))) == vendor && comparison_key(TRY(statement.text(1))) == number)
      return true;
  }
  return false;
}

// Success means that no duplicate was found; a failed lookup is passed on as its own error. Rows
// without an original count here too.
Status check_possible_duplicate(database::Connection& connection, const Receipt& receipt) {
  if (!TRY(find_duplicate_receipts(connection, receipt, false))) return {};
  return fail(i18n::translate("core-receipts.possibleDuplicate",
                              {{"number", receipt.invoiceNumber}, {"vendor", receipt.vendor}}));
}

Result<std::optional<std::string>> suggest_purpose(database::Connection& connection, const Receipt& receipt) {
  if (!receipt.extractedText || receipt.taxPayment) return std::optional<std::string>{};
  const std::string text = lower(*receipt.extractedText);
  const std::string vendor_key = comparison_key(receipt.vendor);
  std::set<std::string> partners;
  // A linked partner decides alone. Otherwise every partner whose name has the vendor's key is
  // taken, which may be several.
  if (receipt.partnerId) {
    partners.insert(*receipt.partnerId);
  } else if (!vendor_key.empty()) {
    for (const auto& partner : TRY(master_data::load_partners(connection)))
      if (comparison_key(partner.name) == vendor_key) partners.insert(partner.id);
  }
  // Newest first, so when a purpose was written in several spellings the latest one is returned.
  auto statement =
      TRY(connection.prepare("SELECT purpose, vendor, partner_id FROM receipts\n"
                             "             WHERE purpose IS NOT NULL AND deleted_at IS NULL AND id <> ?1\n"
                             "             ORDER BY invoice_date DESC, created_at DESC"));
  TRY(statement.bind_all({receipt.id}));
  std::vector<std::string> collected;
  std::set<std::string> seen;
  while (TRY(statement.step())) {
    const std::string purpose = TRY(statement.text(0));
    const std::string vendor = TRY(statement.text(1));
    const auto partner = TRY(statement.optional_text(2));
    // The test for an empty key keeps a receipt without a usable vendor from matching rows whose
    // vendor is just as empty.
    const bool counts = (partner && partners.contains(*partner)) ||
                        (!vendor_key.empty() && comparison_key(vendor) == vendor_key);
    if (!counts) continue;
    const std::string p = lower(purpose);
    // The set holds lower-case forms, so "Hosting" and "hosting" are one purpose and do not make
    // the result ambiguous.
    if (p.empty() || seen.contains(p)) continue;
    if (!occurs_as_word(text, p)) continue;
    seen.insert(p);
    collected.push_back(purpose);
  }
  // Two different purposes found in the text, say "Hosting" and "Domain", leave no clear choice,
  // so nothing is suggested.
  if (collected.size() != 1) return std::optional<std::string>{};
  return std::optional<std::string>(collected.front());
}

}  // namespace moraven::receipts
