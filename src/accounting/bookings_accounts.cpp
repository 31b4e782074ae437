/*
 * Picks account numbers from the profile, either by how a settlement entry was paid or by
 * category. A category without an account yields an empty result, and require_category_account
 * turns that same result into a finding, so both agree on what counts as missing.
 */
#include "accounting/bookings_accounts.hpp"

#include "accounting/chart_defaults.hpp"
#include "i18n/labels.hpp"
#include "i18n/translate.hpp"

namespace moraven::accounting {

// The first match wins: an entry with its own bank account and the cash flag set gets the bank
// account.
std::string payment_account(const records::Entry* entry, const records::AccountingProfile& profile) {
  if (entry == nullptr) return profile.bankAccount;
  if (entry->bankAccount) return *entry->bankAccount;
  if (entry->cash) return profile.cashAccount;
  if (entry->offsetReceiptId) return profile.clearingAccount;
  return profile.bankAccount;
}

std::optional<std::string> category_account(const records::AccountingProfile& profile,
                                            std::string_view category) {
  auto found = profile.categoryAccounts.find(std::string(category));
  // A blank account counts as missing, so an emptied profile field is reported like one never
  // filled in.
  if (found == profile.categoryAccounts.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

void require_category_account(std::vector<ReadinessIssue>& issues, const records::AccountingProfile& profile,
                              std::string_view category, std::string_view code, std::string_view key,
                              std::optional<std::string> receipt_id) {
  if (category_account(profile, category)) return;
  // The callback takes the language, so the category label and its usual accounts are translated
  // along with the message.
  push_issue(issues, code, issue_texts_by([&](i18n::Language language) {
               return i18n::translate(language, key,
                                      {{"category", i18n::translate_stored_label(language, category)},
                                       {"usual", category_default_accounts(language, category)}});
             }),
             std::move(receipt_id), ProfileField{"categoryAccounts", std::string(category), std::nullopt});
}

}  // namespace moraven::accounting
