/*
 * Checks the filters of a receipt list request before they are used. The page check tests the size
 * and then passes on to the filter check, which can also be called alone when no paging is
 * involved. Absent filters are skipped, and the first invalid one decides the refusal text.
 */
#include "receipts/list_request.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "i18n/translate.hpp"
#include "master_data/keys.hpp"
#include "tax/period.hpp"

namespace moraven::receipts {

namespace {

std::unexpected<std::string> refuse(std::string_view key) { return fail(i18n::translate(key)); }

bool is_one_of(std::string_view value, std::initializer_list<std::string_view> allowed) {
  return std::ranges::find(allowed, value) != allowed.end();
}

// True for an empty text as well, so callers check the length themselves.
bool all_digits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_year_text(std::string_view text) { return text.size() == 4 && all_digits(text); }

// Expects the form "2026-08". "2026-8" fails as a period because of its length, while "2026-13"
// has the right form and fails as a month.
Status check_month(std::string_view month) {
  if (month.size() != 7 || month[4] != '-' || !all_digits(month.substr(0, 4)) || !all_digits(month.substr(5)))
    return refuse("core-receipts.periodInvalid");
  // The form check above guarantees two digits here: '0' and '8' give 8.
  const int number = (month[5] - '0') * 10 + (month[6] - '0');
  if (number < 1 || number > 12) return refuse("core-receipts.monthInvalid");
  return {};
}

// A plain four-digit year always passes. Period keys for a year or a short fiscal year pass only
// when no calendar year is asked for; other kinds, or text that does not parse, are refused.
bool is_tax_attention_year(std::string_view text, bool calendar_year) {
  if (is_year_text(text)) return true;
  if (calendar_year) return false;
  const auto period = tax::parse_period_key(text);
  return period &&
         (period->kind == tax::PeriodKind::year || period->kind == tax::PeriodKind::short_fiscal_year);
}

}  // namespace

Status check_receipt_page_request(const records::ReceiptPageRequest& request) {
  if (request.pageSize < 1 || request.pageSize > kMaxReceiptPageSize)
    return fail(i18n::translate("core-receipts.pageSizeRange", {{"max", kMaxReceiptPageSize}}));
  return check_receipt_filter_values(request);
}

Status check_receipt_filter_values(const records::ReceiptPageRequest& request) {
  if (request.documentType &&
      !is_one_of(*request.documentType, {"quote", "order-confirmation", "delivery-note"}))
    return refuse("core-receipts.documentTypeFilterInvalid");
  if (request.referenceDocumentId && !master_data::parses_as_uuid(*request.referenceDocumentId))
    return refuse("core-receipts.documentReferenceInvalid");
  if (request.deliveryState && !is_one_of(*request.deliveryState, {"sent", "open"}))
    return refuse("core-receipts.deliveryFilterInvalid");
  if (request.kind && !is_one_of(*request.kind, {"income", "expense"}))
    return refuse("core-receipts.receiptFilterInvalid");
  if (request.status && !is_one_of(*request.status, {"Zu prüfen", "Bereit", "Abgelegt"}))
    return refuse("core-receipts.receiptFilterInvalid");
  if (request.currency &&
      (request.currency->size() != 3 ||
       !std::ranges::all_of(*request.currency, [](char c) { return c >= 'A' && c <= 'Z'; })))
    return refuse("core-receipts.currencyFilterInvalid");
  if (request.month) TRY(check_month(*request.month));
  if (request.yearFrom && !is_year_text(*request.yearFrom)) return refuse("core-receipts.periodInvalid");
  if (request.yearTo && !is_year_text(*request.yearTo)) return refuse("core-receipts.periodInvalid");
  // Comparing as text gives the order of the numbers because both are exactly four digits by now.
  // Equal years are allowed, so 2025 to 2025 selects a single year.
  if (request.yearFrom && request.yearTo && *request.yearFrom > *request.yearTo)
    return refuse("core-receipts.yearRangeReversed");
  // The German words are the values themselves, not labels, and must match exactly, including case
  // and umlauts.
  if (request.paymentStatus &&
      !is_one_of(*request.paymentStatus, {"Offen", "Teilbezahlt", "Überfällig", "Bezahlt", "Storniert"}))
    return refuse("core-receipts.paymentStatusFilterInvalid");
  if (request.taxAttentionYear &&
      !is_tax_attention_year(*request.taxAttentionYear, request.taxAttentionCalendarYear))
    return refuse("core-receipts.periodInvalid");
  return {};
}

}  // namespace moraven::receipts
