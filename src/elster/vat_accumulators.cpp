/*
 * Gathers hints and summary-report amounts while payment rows are walked, merging repeated
 * additions under one key. Ordered maps hold the merged values, so the take methods return hints
 * and lines in key order whatever the order of the rows. Amounts are added with saturation. Taking
 * moves the collected values out, so it belongs after the last addition.
 */
#include "elster/vat_accumulators.hpp"

#include <algorithm>

#include "i18n/translate.hpp"
#include "tax/cents.hpp"

namespace moraven::elster {

namespace {

// An absent amount leaves the sum untouched, and a sum that never received one stays empty. "No
// amount" thus remains distinct from an amount of 0.
void add_to(std::optional<std::int64_t>& sum, std::optional<std::int64_t> amount) {
  if (amount) sum = tax::add_saturating(sum.value_or(0), *amount);
}

// Keeps the ids in the order they were first seen; a receipt with several payment rows is listed
// once.
void list_once(std::vector<std::string>& ids, std::string_view id) {
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.emplace_back(id);
}

}  // namespace

void HintSet::add(tax::VatHintKind kind, std::string_view receipt_id, std::optional<std::int64_t> base_cents,
                  std::optional<std::int64_t> tax_cents) {
  auto found = hints_.find(kind);
  if (found == hints_.end()) found = hints_.emplace(kind, tax::build_vat_hint(kind, {})).first;
  tax::VatHint& hint = found->second;
  if (!receipt_id.empty()) list_once(hint.receiptIds, receipt_id);
  add_to(hint.baseCents, base_cents);
  add_to(hint.taxCents, tax_cents);
}

void HintSet::remove(tax::VatHintKind kind) { hints_.erase(kind); }

std::int64_t HintSet::tax_of(tax::VatHintKind kind) const {
  auto found = hints_.find(kind);
  return found == hints_.end() ? 0 : found->second.taxCents.value_or(0);
}

void HintSet::append_sentence(tax::VatHintKind kind, std::string_view key) {
  auto found = hints_.find(kind);
  // A sentence only extends a hint that exists; it must not create one.
  if (found == hints_.end()) return;
  found->second.message += ' ';
  found->second.message += i18n::translate(i18n::interface_language(), key);
  found->second.germanMessage += ' ';
  // germanMessage gets the German sentence whatever the interface language is, so both texts stay
  // parallel.
  found->second.germanMessage += i18n::translate(i18n::Language::de, key);
}

std::vector<tax::VatHint> HintSet::take() {
  std::vector<tax::VatHint> hints;
  hints.reserve(hints_.size());
  for (auto& [kind, hint] : hints_) hints.push_back(std::move(hint));
  hints_.clear();
  return hints;
}

void SummaryReport::add(const tax::SettledReceipt& row, std::string_view kind, std::int64_t base_cents) {
  const std::string& vat_id = row.partnerVatId;
  const std::string& receipt_id = row.receipt.id;
  // A new line starts out without its key fields, which are filled in once below; later rows of
  // the same customer and kind only add to it.
  auto [line, inserted] = lines_.try_emplace({vat_id, std::string(kind)});
  if (inserted) {
    line->second.vatId = vat_id;
    line->second.kind = std::string(kind);
  }
  line->second.baseCents = tax::add_saturating(line->second.baseCents, base_cents);
  list_once(line->second.receiptIds, receipt_id);
  // The current size is the position a new entry is about to take. The first receipt gets 0 and
  // the next 1; a second payment of the first finds 0 again and adds to entries_[0]. This holds
  // because entries are only appended, never removed or reordered.
  auto [at, first] = entry_at_.try_emplace({vat_id, std::string(kind), receipt_id}, entries_.size());
  if (first) {
    entries_.push_back({vat_id, std::string(kind), receipt_id, base_cents});
  } else {
    SummaryReportEntry& entry = entries_[at->second];
    entry.baseCents = tax::add_saturating(entry.baseCents, base_cents);
  }
}

std::pair<std::vector<SummaryReportLine>, std::vector<SummaryReportEntry>> SummaryReport::take() {
  std::vector<SummaryReportLine> lines;
  lines.reserve(lines_.size());
  for (auto& [key, line] : lines_) lines.push_back(std::move(line));
  lines_.clear();
  // The positions refer to entries_, so they are dropped together with it.
  entry_at_.clear();
  return {std::move(lines), std::move(entries_)};
}

}  // namespace moraven::elster
