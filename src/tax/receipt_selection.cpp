/*
 * Picks receipts, invoice lines and text keys by fixed rules, and walks recurring-invoice series
 * one at a time. The receipt filters share one helper that returns pointers into the caller's
 * span, so the receipts must stay in place while a result is in use. InvoiceSeriesGroups reads the
 * whole list once in its constructor, collecting the series and the ids of cancelled invoices, and
 * applies the cancellations only when a series is asked for. Dates are compared as text, which
 * gives calendar order for year-month-day strings.
 */
#include "tax/receipt_selection.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <tuple>

#include "tax/document_chain.hpp"
#include "tax/receipt_class.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::tax {

namespace {

template <class Keep>
std::vector<const Receipt*> select(std::span<const Receipt> receipts, Keep keep) {
  std::vector<const Receipt*> kept;
  for (const Receipt& receipt : receipts) {
    if (keep(receipt)) kept.push_back(&receipt);
  }
  return kept;
}

// An absent series id becomes empty text, which the constructor of InvoiceSeriesGroups takes as
// belonging to no series.
std::string_view series_id_of(const Receipt& receipt) {
  return json_text_field(invoice_data_field(receipt, "recurrence"), "seriesId").value_or("");
}

// An absent date becomes empty text, which sorts before any other, so such an invoice represents
// its series only when no member has a date.
std::string_view next_date_of(const Receipt& receipt) {
  return json_text_field(invoice_data_field(receipt, "recurrence"), "nextDate").value_or("");
}

}  // namespace

const Receipt* find_receipt_by_id(std::span<const Receipt> receipts, std::string_view id) {
  auto found = std::find_if(receipts.begin(), receipts.end(), [&](const Receipt& r) { return r.id == id; });
  return found == receipts.end() ? nullptr : &*found;
}

bool is_listed_or_issued_cancellation(const Receipt& receipt, const std::set<std::string>& listed) {
  if (listed.contains(receipt.id)) return true;
  // Naming a cancelled receipt is not enough: the cancellation must itself count as issued with a
  // document.
  return receipt.cancelsReceiptId.has_value() && is_issued_invoice_with_document(receipt);
}

std::vector<const Receipt*> refund_expenses(std::span<const Receipt> receipts) {
  return select(receipts, [](const Receipt& r) {
    return r.kind == "expense" && r.grossAmount < 0 && !is_non_invoice_document(r);
  });
}

std::vector<const Receipt*> listable_receipts(std::span<const Receipt> receipts) {
  return select(receipts,
                [](const Receipt& r) { return !is_invoice_draft(r) && !is_non_invoice_document(r); });
}

std::vector<const Receipt*> receipt_and_its_cancellations(std::span<const Receipt> receipts,
                                                          std::string_view id) {
  // An unset cancelsReceiptId equals no id, so ordinary receipts match by their own id alone.
  // Whether the cancellation was issued is not asked here, unlike in InvoiceSeriesGroups.
  return select(receipts, [&](const Receipt& r) { return r.id == id || r.cancelsReceiptId == id; });
}

std::vector<std::pair<std::string, std::optional<std::string>>> identity_pairs(
    std::span<const Receipt> receipts) {
  std::vector<std::pair<std::string, std::optional<std::string>>> pairs;
  for (const Receipt& receipt : receipts) pairs.emplace_back(receipt.id, receipt.versionEventId);
  return pairs;
}

std::vector<const Receipt*> accepted_quotes(std::span<const Receipt> receipts) {
  return select(receipts, [](const Receipt& r) {
    return is_quote(r) && has_stored_document(r) &&
           quote_decision_of(r) == "accepted";
  });
}

std::vector<MarginLine> margin_lines_of(const Receipt& receipt) {
  std::vector<MarginLine> lines;
  for (const records::Value& line : invoice_lines_of(receipt)) {
    const records::Value* margin = line.is_object() ? line.find("margin") : nullptr;
    if (margin == nullptr || !margin->is_object()) continue;
    // Turns the views that the field readers return into strings the MarginLine owns; an absent
    // field stays absent.
    auto text = [](std::optional<std::string_view> value) {
      return value.transform([](std::string_view v) { return std::string(v); });
    };
    // The purchase price is stored in cents, so 600.5 becomes 60050, while the net amount stays in
    // euros.
    lines.push_back({text(json_text_field(&line, "description")), line_net_total(line),
                     json_number_field(&line, "quantity"), text(json_text_field(margin, "purchaseReceiptId")),
                     euro_cents(json_number_field(margin, "purchasePrice")), *margin});
  }
  return lines;
}

std::vector<const Receipt*> check_receipt_in_date_range(std::span<const Receipt> receipts,
                                                        std::string_view excluded_id,
                                                        const std::optional<std::string>& bound) {
  return select(receipts, [&](const Receipt& r) {
    return r.id != excluded_id && check_receipt_before_bound(r, bound);
  });
}

bool check_receipt_before_bound(const Receipt& receipt, const std::optional<std::string>& bound) {
  // The bound itself still counts: with 2025-03-10, a receipt of that day passes and one of
  // 2025-03-11 does not.
  return !bound || receipt.invoiceDate <= *bound;
}

std::vector<const Receipt*> issued_income_invoices_in_range(std::span<const Receipt> receipts,
                                                            std::string_view from, std::string_view to) {
  return select(receipts, [&](const Receipt& r) {
    return r.kind == "income" && is_issued_invoice_with_document(r) &&
           issued_invoice_variant(r) != IssuedInvoiceVariant::advance && from <= r.invoiceDate &&
           r.invoiceDate <= to;
  });
}

std::optional<std::string> advance_reference(const records::Value& advance) {
  return json_text_field(&advance, "receiptId").transform([](std::string_view id) {
    return std::string(id);
  });
}

std::vector<std::string> keys_with_prefix(std::span<const std::string> keys, std::string_view prefix) {
  std::vector<std::string> kept;
  for (const std::string& key : keys) {
    if (key.size() >= prefix.size() && key.starts_with(prefix)) kept.push_back(key);
  }
  return kept;
}

std::vector<std::string> years_within_range(std::span<const std::string> keys, std::int32_t low,
                                            std::int32_t high) {
  std::vector<std::string> kept;
  for (const std::string& key : keys) {
    if (key.size() != 4) continue;
    std::string_view digits = key;
    bool negative = false;
    // The sign is taken off by hand because from_chars accepts no leading plus. It counts towards
    // the four characters, so "+999" is read as 999 and "-999" as -999.
    if (digits.front() == '+' || digits.front() == '-') {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    // from_chars would stop at the first non-digit and read "20x5" as 20, so a key with other
    // characters is dropped before parsing.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::int32_t year = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), year);
    if (negative) year = -year;
    if (year >= low && year <= high) kept.push_back(key);
  }
  return kept;
}

std::set<std::string> file_stems(std::span<const std::string> names) {
  std::set<std::string> stems;
  for (const std::string& name : names) {
    // Cuts at the first dot, so "a.b.c" gives "a"; names that share a stem collapse into one
    // entry, and a name without a dot gives none.
    std::size_t dot = name.find('.');
    if (dot != std::string::npos) stems.insert(name.substr(0, dot));
  }
  return stems;
}

InvoiceSeriesGroups::InvoiceSeriesGroups(std::span<const Receipt> receipts) {
  std::map<std::string, std::vector<const Receipt*>> groups;
  for (const Receipt& receipt : receipts) {
    // Collected from the whole list before any series is handed out, so a cancellation may stand
    // before or after the invoice it cancels.
    if (receipt.cancelsReceiptId && is_issued_invoice_with_document(receipt))
      cancelled_.insert(*receipt.cancelsReceiptId);
    if (!receipt.invoiceData || document_type_of(receipt) != "invoice") continue;
    std::string_view series = series_id_of(receipt);
    if (!series.empty()) groups[std::string(series)].push_back(&receipt);
  }
  // The map has sorted the groups by series id; the vector keeps that order and lets at_ step
  // through it.
  groups_.assign(groups.begin(), groups.end());
}

// Each call moves at_ forward for good, past skipped series too; after the last one every further
// call gives nullopt.
std::optional<InvoiceSeries> InvoiceSeriesGroups::next_invoice_series() {
  while (at_ < groups_.size()) {
    const auto& [series_id, members] = groups_[at_++];
    InvoiceSeries series{series_id, {}, nullptr, false};
    for (const Receipt* member : members) {
      if (!cancelled_.contains(member->id)) series.members.push_back(member);
    }
    if (series.members.empty()) continue;
    // Ranks by next date first, then an uncancelled invoice above a cancelled one, then by invoice
    // date.
    auto key = [&](const Receipt* r) {
      return std::make_tuple(next_date_of(*r), !cancelled_.contains(r->id), std::string_view(r->invoiceDate));
    };
    // Runs over all members, cancelled ones included, so a cancelled invoice with the latest next
    // date can represent a series that still has valid members. The negated comparison lets a
    // later member replace an equal one.
    for (const Receipt* member : members) {
      if (series.representative == nullptr || !(key(member) < key(series.representative)))
        series.representative = member;
    }
    series.representativeCancelled = cancelled_.contains(series.representative->id);
    return series;
  }
  return std::nullopt;
}

}  // namespace moraven::tax
