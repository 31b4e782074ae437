/*
 * Looks for what stands in the way of exporting receipts with a given accounting profile, and
 * reports each finding as a readiness issue with a stable code and texts in more than one
 * language. chart_settings looks at the profile alone and returns its own list, while the checks
 * on receipts append to vectors that the caller owns, with blockers kept apart from warnings.
 * Texts are built by handing a function of the language to issue_texts_by. The remaining functions
 * word messages, spot expenses that are not deductible and sort issue codes. The only state kept
 * between calls is a small store of texts for each thread.
 */
#include "accounting/datev_checks.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "accounting/chart_defaults.hpp"
#include "accounting/euer_lines.hpp"
#include "accounting/euer_lines_labels.hpp"
#include "accounting/profile_validation.hpp"
#include "i18n/format.hpp"
#include "i18n/labels.hpp"
#include "i18n/translate.hpp"
#include "receipts/filing.hpp"
#include "receipts/rows.hpp"
#include "receipts/validation.hpp"
#include "storage/files.hpp"
#include "tax/cents.hpp"
#include "tax/euer_form.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::accounting {

using records::AccountingProfile;
using records::Receipt;

namespace {

// The codes for which is_datev_issue answers true. A new code counts as a DATEV issue only once it
// is listed here, and the array size must grow with it. A size larger than the list would leave
// empty entries, which an empty code would match.
constexpr std::array<std::string_view, 31> datev_issue_codes = {
    "account-mapping",
    "allowance-account",
    "automatic-account",
    "automatic-account-unknown",
    "booking-account",
    "datev-account",
    "datev-advisor",
    "datev-bank",
    "datev-cash",
    "datev-chart",
    "datev-chart-accounts",
    "datev-clearing",
    "datev-client",
    "datev-foreign-vat",
    "datev-length",
    "datev-rounded-vat",
    "datev-tax-key",
    "datev-vat-agreed",
    "gift-account",
    "intra-eu-account",
    "private-account",
    "private-deposit-account",
    "reminder-account",
    "reverse-charge-period",
    "sale-period",
    "short-fiscal-year",
    "small-business-account",
    "small-business-exempt-account",
    "tax-key",
    "tax-split",
    "year-after-months",
};

// The span does not own its words, so it has to point at arrays that live as long as the rule,
// like the constants below.
struct KeywordRule {
  NotDeductibleRule rule;
  std::string_view onlyCategory;  // empty: every category
  std::span<const std::string_view> keywords;
};

// Words in these lists must be in lower case, because they are searched for in lower-cased text.
// Spellings such as bußgeld and bussgeld are separate entries since the comparison is exact.
constexpr std::array<std::string_view, 5> fine_words = {"bußgeld", "bussgeld", "verwarnungsgeld",
                                                        "verwarngeld", "ordnungswidrigkeit"};
constexpr std::array<std::string_view, 3> donation_words = {"spendenquittung", "spendenbescheinigung",
                                                            "zuwendungsbestätigung"};
constexpr std::array<std::string_view, 9> private_insurance_words = {
    "krankenversicherung", "krankenkasse",      "pflegeversicherung", "lebensversicherung",
    "rentenversicherung",  "berufsunfähigkeit", "privathaftpflicht",  "hausrat",
    "wohngebäude"};

// Order decides: the first rule with a matching word wins, so a text with both a fine and a
// donation word is reported as a fine. The insurance words count only for receipts in the category
// Versicherung.
const std::array<KeywordRule, 3> not_deductible_rules = {{
    {{"not-deductible-fine", "core-accounting.notDeductibleFine"}, "", fine_words},
    {{"not-deductible-donation", "core-accounting.notDeductibleDonation"}, "", donation_words},
    {{"private-insurance", "core-accounting.privateInsurance"}, "Versicherung", private_insurance_words},
}};

ProfileField profile_field(std::string_view field, std::optional<std::string> category = std::nullopt) {
  return ProfileField{std::string(field), std::move(category), std::nullopt};
}

std::string joined(const std::vector<std::string>& texts) {
  return fmt::format("{}", fmt::join(texts, ", "));
}

// The category's message in both languages, the category shown in each. A
// year's receipts share a handful of categories, so each thread keeps the
// texts it made last, for the interface language they were made in.
IssueTexts category_texts(std::string_view key, std::string_view category) {
  struct Made {
    i18n::Language language;
    std::string key, category;
    IssueTexts texts;
  };
  // One store per thread needs no lock. The interface language is part of the lookup, so switching
  // it does not return texts made for the other one.
  thread_local std::vector<Made> made;
  const i18n::Language language = i18n::interface_language();
  for (const Made& entry : made)
    if (entry.language == language && entry.key == key && entry.category == category) return entry.texts;
  IssueTexts texts = issue_texts_by([&](i18n::Language language) {
    return i18n::translate(language, key, {{"category", i18n::translate_stored_label(language, category)}});
  });
  // Keeps at most 64 entries. The one made first is dropped, however often it was used since.
  // Results are returned by value, so dropping an entry does not affect texts already handed out.
  if (made.size() >= 64) made.erase(made.begin());
  made.push_back({language, std::string(key), std::string(category), texts});
  return texts;
}

// Business meals, gifts and car costs have EÜR lines of their own.
bool placed_on_own_line(const Receipt& item) {
  // Only expenses qualify: income in the category Geschenke still goes through the EÜR checks in
  // check_receipt_mapping.
  return item.kind == "expense" && (item.category == "Bewirtung" || item.category == "Geschenke" ||
                                    car_cost_line(item.category) != nullptr);
}

}  // namespace

// Each setting is checked on its own, so one call reports all the gaps it finds instead of
// stopping at the first. The issues pushed here carry no receipt id, only the profile field to
// correct.
std::vector<ReadinessIssue> chart_settings(const AccountingProfile& profile) {
  std::vector<ReadinessIssue> issues;
  if (!profile.chartOfAccounts)
    push_issue(issues, "datev-chart", issue_texts("core-accounting.chartMissing"), std::nullopt,
               profile_field("chartOfAccounts"));
  if (!profile.accountLength)
    push_issue(issues, "datev-length", issue_texts("core-accounting.accountLengthMissing"), std::nullopt,
               profile_field("accountLength"));
  // Trimmed first, so a bank account made of spaces counts as missing.
  if (tax::trim_white_space(profile.bankAccount).empty())
    push_issue(issues, "datev-bank", issue_texts("core-accounting.bankAccountMissing"), std::nullopt,
               profile_field("bankAccount"));
  std::ranges::move(validate_datev_numbers(profile, DatevNumbers::required), std::back_inserter(issues));
  // This first call only asks whether there is anything to report, so its language does not
  // matter. The list is made again for each language inside the message.
  if (!check_datev_account_mapping(i18n::Language::de, profile).empty()) {
    const std::string chart = profile.chartOfAccounts.value_or("");
    // Names the other chart: SKR03 leads to SKR04, and any other value leads to SKR03.
    const std::string_view standard = chart == "SKR03" ? "SKR04" : "SKR03";
    push_issue(issues, "datev-chart-accounts", issue_texts_by([&](i18n::Language language) {
                 return i18n::translate(
                     language, "core-accounting.otherChartAccounts",
                     {{"chart", chart},
                      {"standard", standard},
                      {"accounts", joined(check_datev_account_mapping(language, profile))}});
               }),
               std::nullopt, profile_field("chartOfAccounts"));
  }
  return issues;
}

void check_receipt_mapping(const Receipt& item, const AccountingProfile& profile, bool exempt,
                           bool fiscal_year, std::vector<ReadinessIssue>& blockers) {
  const auto account = profile.categoryAccounts.find(item.category);
  // No entry and an entry with an empty account are treated alike. There is no return here, so one
  // receipt can be reported for its account and for its EÜR line as well.
  if (account == profile.categoryAccounts.end() || account->second.empty())
    push_issue(blockers, "account-mapping", category_texts("core-accounting.accountMapping", item.category),
               item.id, profile_field("categoryAccounts", item.category));
  // The EÜR line matters only for a fiscal year, and not for exempt receipts, tax payments, assets
  // or expenses that have a line of their own.
  if (!fiscal_year || exempt || item.taxPayment || item.asset || placed_on_own_line(item)) return;
  const std::optional<std::string> label = tax::category_euer_label(profile, item.category);
  // Two different gaps: the category has no EÜR label at all, or it has one for which no Kennzahl
  // is found. At most one of them is reported per receipt.
  if (!label)
    push_issue(blockers, "euer-mapping", category_texts("core-accounting.euerMapping", item.category),
               item.id, profile_field("euerFields", item.category));
  else if (!kennzahl_of_label(*label))
    push_issue(blockers, "euer-kennzahl", category_texts("core-accounting.euerKennzahl", item.category),
               item.id, profile_field("euerFields", item.category));
}

// Keeps names to 200 bytes and saves a short extension when cutting. A name of 250 bytes ending in
// .pdf has its stem cut to 200 - 1 - 3 = 196 bytes, then the dot and pdf are put back.
std::string package_original_file_name(const Receipt& receipt) {
  const std::string name = storage::safe_file_name(receipt.originalFileName.value_or("Original"));
  constexpr std::size_t limit = 200;
  if (name.size() <= limit) return name;
  const std::size_t dot = name.rfind('.');
  // An ending of up to 16 bytes counts as an extension. Anything longer after the last dot is
  // taken as part of the name, which is then cut as a whole.
  if (dot != std::string::npos && name.size() - dot - 1 < 17) {
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    return receipts::file_name_part(std::string_view(name).substr(0, dot), limit - 1 - extension.size()) +
           "." + std::string(extension);
  }
  return receipts::file_name_part(name, limit);
}

// The path is given relative to the store root; a receipt without a path leaves it unset. The flag
// changed tells a file with different content from one that is missing.
IssueTexts original_file_messages(const Receipt& receipt, const std::filesystem::path& root, bool changed) {
  std::optional<std::string> file;
  if (receipt.originalPath) file = receipts::relative_store_path(root.string(), *receipt.originalPath);
  return issue_texts_by([&](i18n::Language language) {
    const std::string description = receipts::describe_receipt_error(
        language, receipt.vendor, receipt.invoiceDate, receipt.invoiceNumber);
    return receipts::original_file_error(language, description, file, changed);
  });
}

// File problems become issues and the loop goes on, whereas a failed database lookup ends the call
// with that error. Issues appended before such an error stay in the caller's vectors.
Result<std::vector<PackageOriginal>> check_package_originals(database::Connection& connection,
                                                             const std::filesystem::path& root,
                                                             std::span<const Receipt> receipts,
                                                             std::vector<ReadinessIssue>& blockers,
                                                             std::vector<ReadinessIssue>& warnings) {
  std::vector<PackageOriginal> originals;
  for (const Receipt& receipt : receipts) {
    const std::optional<std::string> stored_hash =
        TRY(receipts::receipt_content_hash(connection, receipt.id));
    // Shared by three situations: a file name is recorded but no path, the path does not pass the
    // check, or the file cannot be read for its digest.
    auto missing = [&] {
      push_issue(blockers, "original-missing", original_file_messages(receipt, root, false), receipt.id);
    };
    if (!receipt.originalPath) {
      // Order matters when no path is stored. A recorded file name means a file is expected, so
      // this blocks. A tax payment gets its own warning, and a recurring receipt passes silently;
      // an unset recurring flag counts as not recurring.
      if (receipt.originalFileName)
        missing();
      else if (receipt.taxPayment)
        push_issue(warnings, "tax-payment-document", issue_texts("core-accounting.taxPaymentDocument"),
                   receipt.id);
      else if (!receipt.recurring.value_or(false))
        push_issue(warnings, "no-original", issue_texts("core-accounting.noOriginal"), receipt.id);
      continue;
    }
    auto file = receipts::check_original_file(root, *receipt.originalPath);
    if (!file) {
      missing();
      continue;
    }
    // The receipt id is a folder in the archive name, so two receipts whose files have the same
    // name do not collide.
    PackageOriginal original{
        .receiptId = receipt.id,
        .path = std::move(*file),
        .archiveName = "originale/" + receipt.id + "/" + package_original_file_name(receipt),
        .issuedPdf = receipt.invoiceData && receipt.mimeType == "application/pdf"};
    if (auto digest = storage::sha256_file_digest(original.path)) {
      original.sha256 = std::move(digest->sha256);
      original.size = digest->size;
      // A receipt without a stored hash is not compared. On a mismatch the original stays in the
      // list with the hash just computed, and the blocker reports the change.
      if (stored_hash && *stored_hash != original.sha256)
        push_issue(blockers, "original-hash", original_file_messages(receipt, root, true), receipt.id);
    } else {
      missing();
    }
    // An original whose digest failed is listed too, without hash and size, so the list has to be
    // read together with the blockers.
    originals.push_back(std::move(original));
  }
  // Sorting by archive name makes the result independent of the order in which the receipts were
  // passed.
  std::ranges::stable_sort(originals, std::ranges::less{}, &PackageOriginal::archiveName);
  return originals;
}

// Any one of three signs is enough: splits stored on the receipt, or data taken from one of the
// two structured invoice formats.
bool vat_already_split(const Receipt& receipt) {
  return receipt.vatSplits || receipt.extractionSource == "zugferd" ||
         receipt.extractionSource == "xrechnung";
}

std::string rounded_vat_rate_text(i18n::Language language, const tax::VatSplitRow& row) {
  auto euros = [&](std::int64_t cents) {
    return i18n::format_decimal(language, static_cast<double>(cents) / 100.0, 2);
  };
  return i18n::translate(
      language, "core-accounting.roundedVatRate",
      {{"rate", i18n::format_percent(language, row.split.rate)},
       {"datev", euros(row.expectedVatCents)},
       {"vat", euros(row.split.vatCents)},
       {"difference", euros(tax::sub_saturating(row.split.vatCents, row.expectedVatCents))}});
}

std::string datev_rounded_vat_message(i18n::Language language, std::span<const tax::VatSplitRow> rows,
                                      bool already_split) {
  std::vector<std::string> rates;
  for (const tax::VatSplitRow& row : rows) rates.push_back(rounded_vat_rate_text(language, row));
  std::string message =
      i18n::translate(language, "core-accounting.datevRoundedVat", {{"rates", joined(rates)}});
  // The hint about splitting is left out when the VAT is split already, since there it would ask
  // for something done.
  if (!already_split) {
    message += ' ';
    message += i18n::translate(language, "core-accounting.datevRoundedVatSplit");
  }
  return message;
}

std::optional<NotDeductibleRule> not_deductible_rule(const Receipt& receipt) {
  // The line breaks keep a keyword from matching across two fields, such as a vendor ending in buß
  // followed by a purpose starting with geld. The extracted text is searched too, so a word
  // anywhere in the document counts.
  const std::string text = i18n::lower_case(receipt.vendor + "\n" + receipt.purpose.value_or("") + "\n" +
                                            receipt.notes + "\n" + receipt.extractedText.value_or(""));
  for (const KeywordRule& rule : not_deductible_rules) {
    if (!rule.onlyCategory.empty() && receipt.category != rule.onlyCategory) continue;
    // Matches parts of words as well: hausrat is found in hausratversicherung.
    if (std::ranges::any_of(rule.keywords,
                            [&](std::string_view word) { return text.find(word) != std::string::npos; }))
      return rule.rule;
  }
  return std::nullopt;
}

std::string quoted_field_error(i18n::Language language, std::string_view text) {
  return i18n::translate(language, "core-accounting.quoted", {{"text", text}});
}

// Needs the exact code. account-mapping is a DATEV issue, while euer-mapping and original-missing
// are not.
bool is_datev_issue(const ReadinessIssue& issue) {
  return std::ranges::find(datev_issue_codes, issue.code) != datev_issue_codes.end();
}

}  // namespace moraven::accounting
