// The DATEV case of a booking from its kind, tax case, VAT rate, partner
// region and flags, and the account and tax key the profile gives that case.

#include "accounting/chart_defaults.hpp"
#include "accounting/datev_cases.hpp"
#include "i18n/labels.hpp"
#include "i18n/translate.hpp"

namespace moraven::accounting {

namespace {

using records::AccountingProfile;
using tax::CountryClass;

// Northern Ireland counts as a third country here. No value means that the region cannot settle a
// reverse charge, which the callers must handle.
std::optional<std::string_view> region_word(CountryClass region) {
  switch (region) {
    case CountryClass::germany:
      return "domestic";
    case CountryClass::eu_member:
      return "eu";
    case CountryClass::northern_ireland:
    case CountryClass::third_country:
      return "third-country";
    case CountryClass::unknown:
    case CountryClass::no_recipient:
      return std::nullopt;
  }
  return std::nullopt;
}

// Comparing with == works because 19, 7 and 0 are exact as doubles. A rate of 16 and a missing
// rate both become "standard-other".
std::string rate_rule(const Booking& booking) {
  if (!booking.vatRate) return "standard-other";
  if (*booking.vatRate == 19) return "standard-19";
  if (*booking.vatRate == 7) return "standard-7";
  if (*booking.vatRate == 0) return "standard-0";
  return "standard-other";
}

std::optional<std::string> receipt_of(const Booking& booking) {
  if (booking.receiptId.empty()) return std::nullopt;
  return booking.receiptId;
}

// The case word, and whether the tax key is left alone because an issue
// already stands in for it.
struct CaseWord {
  std::string word;
  // Without this, an unresolved reverse charge would raise a second issue for its tax key, since
  // case_takes_tax_key() accepts every word starting with "reverse-charge".
  bool skipTaxKey = false;
};

// Picks the case word from the booking's facts and reports what it cannot decide. It keeps
// references to the booking and the issues, so it must not outlive them; classify_tax_case() uses
// it as a temporary before it changes the booking.
class Classifier {
 public:
  Classifier(const Booking& booking, bool deductible, std::vector<ReadinessIssue>& issues)
      : b_(booking), deductible_(deductible), issues_(issues) {}

  // The first matching rule wins, so the order carries meaning: small-business rules come before
  // the supply flags, and those before the plain tax case.
  CaseWord case_word() {
    const bool income = b_.kind == "income";
    // Must come before the small-business block, where the region word "domestic" would turn this
    // booking into "tax-exempt" without an issue.
    if (income && b_.taxCase == "reverse-charge" && b_.smallBusinessModel &&
        b_.partnerRegion == CountryClass::germany) {
      return unresolved("small-business-reverse-charge", "core-accounting.smallBusinessReverseCharge");
    }
    if (income && b_.smallBusinessModel) {
      if (b_.exemptForeignSupply || b_.thirdCountryExport) return {"small-business"};
      if (b_.taxCase == "tax-exempt") return {"tax-exempt"};
      // With an unknown region the booking is not settled here; unless it is a new-vehicle supply,
      // it goes on to reverse_charge(), which reports the missing country.
      if (b_.taxCase == "reverse-charge" && region_word(b_.partnerRegion)) return {"tax-exempt"};
    }
    if (b_.newVehicleSupply) return {"intra-eu-new-vehicle"};
    if (b_.exemptForeignSupply) return {"intra-eu-supply"};
    if (b_.taxCase == "reverse-charge") return reverse_charge();
    if (b_.taxCase == "standard") return {standard()};
    if (income && b_.taxCase == "tax-exempt" && b_.domesticExemptIncome) {
      return {b_.partnerRegion == CountryClass::eu_member ? "reverse-charge-eu"
                                                          : "not-taxable-third-country"};
    }
    // Tax cases without a rule above are kept as they are, such as "unassigned" or "not-taxable".
    return {b_.taxCase};
  }

 private:
  // The tax case itself becomes the word, so the booking still gets a DATEV case such as
  // "expense:reverse-charge" and an account, while the issue records what is undecided.
  CaseWord unresolved(std::string_view code, std::string_view key) {
    push_issue(issues_, code, issue_texts(key), receipt_of(b_));
    return {b_.taxCase, true};
  }

  // The region is needed for both directions, the rate for expenses only. A deductible expense
  // from the EU at 19 % gives "reverse-charge-eu-19", a nondeductible one
  // "reverse-charge-nondeductible-eu-19".
  CaseWord reverse_charge() {
    auto region = region_word(b_.partnerRegion);
    if (!region) return unresolved("reverse-charge-country", "core-accounting.reverseChargeCountry");
    if (b_.kind == "income") {
      if (b_.partnerRegion == CountryClass::northern_ireland ||
          b_.partnerRegion == CountryClass::third_country) {
        return {"not-taxable-third-country"};
      }
      return {"reverse-charge-" + std::string(*region)};
    }
    if (b_.kind != "expense") return {b_.taxCase};
    std::string_view rate;
    // A missing rate equals neither number, so it leaves the text empty and is reported like any
    // rate other than 19 or 7.
    if (b_.vatRate == 19.0) rate = "19";
    if (b_.vatRate == 7.0) rate = "7";
    if (rate.empty()) return unresolved("reverse-charge-rate", "core-accounting.reverseChargeRate");
    const std::string insert = deductible_ ? "" : "-nondeductible";
    // An acquisition of goods drops the region from its word: "intra-eu-acquisition-19".
    if (b_.euGoodsAcquisition) return {"intra-eu-acquisition" + insert + "-" + std::string(rate)};
    return {"reverse-charge" + insert + "-" + std::string(*region) + "-" + std::string(rate)};
  }

  std::string standard() const {
    if (b_.kind == "income") {
      // The margin part goes before the rate, so a margin sale never gets a plain standard case.
      if (b_.marginPart == records::MarginPart::taxed) return "margin-19";
      if (b_.marginPart == records::MarginPart::rest) return "margin-rest";
      return rate_rule(b_);
    }
    if (b_.kind == "expense") {
      // Comes before the question of deduction: an expense at 0 % is "tax-exempt" either way. At
      // other rates a nondeductible expense loses its rate and becomes "standard-nondeductible".
      if (b_.vatRate == 0.0) return "tax-exempt";
      return deductible_ ? rate_rule(b_) : "standard-nondeductible";
    }
    return rate_rule(b_);
  }

  const Booking& b_;
  bool deductible_;
  std::vector<ReadinessIssue>& issues_;
};

// Looks up the category first, then the DATEV case, which must already be set on the booking. An
// empty account counts as none. The pointer leads into the profile and holds only while that stays
// unchanged.
const std::string* case_account(const AccountingProfile& profile, const Booking& booking) {
  auto cases = profile.caseAccounts.find(booking.category);
  if (cases == profile.caseAccounts.end()) return nullptr;
  auto account = cases->second.find(booking.datevCase);
  return account == cases->second.end() || account->second.empty() ? nullptr : &account->second;
}

ProfileField case_accounts_field(const Booking& booking) {
  return {"caseAccounts", booking.category, booking.datevCase};
}

// Returns whether the account comes from the profile's case accounts.
bool assign_account(Booking& booking, const AccountingProfile& profile, std::vector<ReadinessIssue>& issues) {
  // An account set for this category and case goes before the general account of the category.
  if (const std::string* account = case_account(profile, booking)) {
    booking.account = *account;
    return true;
  }
  // The issue does not end the assignment: the booking still takes the account of its category
  // below.
  if (booking.datevCase == "income:intra-eu-supply" || booking.datevCase == "income:intra-eu-new-vehicle") {
    push_issue(issues, "intra-eu-account", issue_texts_by([&](i18n::Language language) {
                 return i18n::translate(
                     language, "core-accounting.intraEuAccount",
                     {{"category", i18n::translate_stored_label(language, booking.category)},
                      {"usual", usual_accounts_hint_for_case(language, booking.datevCase)}});
               }),
               receipt_of(booking), case_accounts_field(booking));
  }
  // A category without an account leaves the booking's account empty, and no issue is raised here.
  auto account = profile.categoryAccounts.find(booking.category);
  booking.account = account == profile.categoryAccounts.end() ? std::string() : account->second;
  return false;
}

// A small business books its exempt income on a standard automatic account.
void check_small_business_exempt_account(const Booking& booking, bool from_case_accounts,
                                         const AccountingProfile& profile,
                                         std::vector<ReadinessIssue>& issues) {
  if (!booking.smallBusinessModel || booking.datevCase != "income:tax-exempt" || from_case_accounts) return;
  // An unset account length is unequal to 4 and ends the check too. An account chosen for this
  // very case has already left above, so only the general category account is tested against the
  // chart's defaults.
  if (!profile.chartOfAccounts || profile.accountLength != 4) return;
  if (!default_case_of_account(*profile.chartOfAccounts, booking.account)) return;
  push_issue(issues, "small-business-exempt-account", issue_texts_by([&](i18n::Language language) {
               return i18n::translate(
                   language, "core-accounting.smallBusinessExemptAccount",
                   {{"account", booking.account},
                    {"category", i18n::translate_stored_label(language, booking.category)}});
             }),
             receipt_of(booking), case_accounts_field(booking));
}

void assign_tax_key(Booking& booking, const AccountingProfile& profile, std::vector<ReadinessIssue>& issues) {
  if (!case_takes_tax_key(booking.datevCase)) {
    // Clears a key the booking may have brought along, as this case must not carry one.
    booking.taxKey.clear();
    return;
  }
  auto key = profile.taxKeys.find(booking.datevCase);
  if (key != profile.taxKeys.end() && !key->second.empty()) {
    // "automatic" is a valid setting that means no key in the booking, so it raises no issue,
    // while an absent or empty entry does.
    booking.taxKey = key->second == "automatic" ? std::string() : key->second;
    return;
  }
  push_issue(issues, "tax-key", issue_texts_by([&](i18n::Language language) {
               return i18n::translate(language, "core-accounting.taxKeyMissing",
                                      {{"direction", case_direction_label(language, booking.datevCase)},
                                       {"case", datev_case_label(language, booking.datevCase)}});
             }),
             receipt_of(booking), ProfileField{"taxKeys", std::nullopt, booking.datevCase});
}

}  // namespace

Booking classify_tax_case(Booking booking, bool deductible, const AccountingProfile& profile,
                          std::vector<ReadinessIssue>& issues) {
  // The steps depend on each other: the DATEV case must be set before the account and tax key are
  // looked up by it, and the account before it is checked. The booking is a copy, so the caller's
  // own stays as it was.
  const CaseWord word = Classifier(booking, deductible, issues).case_word();
  booking.datevCase = booking.kind + ":" + word.word;
  const bool from_case_accounts = assign_account(booking, profile, issues);
  check_small_business_exempt_account(booking, from_case_accounts, profile, issues);
  if (!word.skipTaxKey) assign_tax_key(booking, profile, issues);
  return booking;
}

}  // namespace moraven::accounting
