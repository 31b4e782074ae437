#pragma once
// What a period needs before it can go to the tax advisor as a DATEV batch
// and an accounting package: a chart, an account length and a bank account
// in the profile, an account and an EÜR line for every category, the original
// document of every receipt, and the receipts that DATEV books differently
// from what they say. The findings become blockers and warnings of the
// period review; the document check also lists the originals to pack.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "accounting/readiness_issue.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "i18n/language.hpp"
#include "records/accounting_profile.hpp"
#include "records/receipt.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::accounting {

// The missing DATEV settings of the profile and what is wrong with its DATEV
// numbers and account assignment, in this order: chart, account length, bank
// account, the DATEV numbers, accounts of the other chart.
std::vector<ReadinessIssue> chart_settings(const records::AccountingProfile& profile);

// Adds to `blockers` a missing category account and, for a fiscal-year period,
// a missing or unknown EÜR line of the item's category. `exempt` spares items
// that take no part in the turnover from the EÜR line check.
void check_receipt_mapping(const records::Receipt& item, const records::AccountingProfile& profile,
                           bool exempt, bool fiscal_year, std::vector<ReadinessIssue>& blockers);

// One original file the accounting package packs.
struct PackageOriginal {
  std::string receiptId;
  std::filesystem::path path;  // canonical, inside the originals folder
  std::string archiveName;     // "originale/<receipt id>/<file name>"
  std::string sha256;          // lower-case hex of the file's content
  std::uint64_t size = 0;      // bytes read while hashing
  bool issuedPdf = false;      // an issued document stored as PDF
};

// The archive file name of a receipt's original: its safe file name cut to
// 200 bytes, a short extension kept.
std::string package_original_file_name(const records::Receipt& receipt);

// Checks that every receipt's original is there and unchanged, adding the
// findings to `blockers` and `warnings`, and lists the originals sorted by
// archive name. Fails only when a stored content hash cannot be read.
[[nodiscard]] Result<std::vector<PackageOriginal>> check_package_originals(
    database::Connection& connection, const std::filesystem::path& root,
    std::span<const records::Receipt> receipts, std::vector<ReadinessIssue>& blockers,
    std::vector<ReadinessIssue>& warnings);

// The message that the receipt's original is gone or was changed, naming the
// receipt and its file relative to the workspace root.
IssueTexts original_file_messages(const records::Receipt& receipt, const std::filesystem::path& root,
                                  bool changed);

// Whether the receipt states its amounts per VAT rate already, by its own
// splits or by the e-invoice it was read from.
bool vat_already_split(const records::Receipt& receipt);

// The rates where DATEV, computing the VAT from the net, ends up off the
// receipt's VAT; with the advice to split a receipt that is not split yet.
std::string datev_rounded_vat_message(i18n::Language language, std::span<const tax::VatSplitRow> rows,
                                      bool already_split);
// "19 %: 18,99 statt 19,02 (Differenz 0,03)".
std::string rounded_vat_rate_text(i18n::Language language, const tax::VatSplitRow& row);

// A receipt that reads like an expense the books cannot deduct: a fine, a
// donation or a private insurance.
struct NotDeductibleRule {
  std::string_view code;
  std::string_view messageKey;
};
std::optional<NotDeductibleRule> not_deductible_rule(const records::Receipt& receipt);

// The text in the language's quotation marks.
std::string quoted_field_error(i18n::Language language, std::string_view text);

// Findings that matter only when the business hands DATEV data to its advisor.
bool is_datev_issue(const ReadinessIssue& issue);

}  // namespace moraven::accounting
