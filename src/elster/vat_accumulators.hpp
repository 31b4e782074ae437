#pragma once
// What a VAT statement collects while it walks the payment rows besides its
// lines: the hints, one per kind with the receipts and amounts they concern,
// and the summary-report amounts per customer VAT id and report kind.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "elster/vat_statement.hpp"
#include "tax/settled_receipt.hpp"
#include "tax/vat_hints.hpp"

namespace moraven::elster {

class HintSet {
 public:
  // Creates the hint on first use; lists the receipt once (none when empty)
  // and adds the amounts that are given to its sums.
  void add(tax::VatHintKind kind, std::string_view receipt_id = {},
           std::optional<std::int64_t> base_cents = {}, std::optional<std::int64_t> tax_cents = {});
  void remove(tax::VatHintKind kind);
  // The tax sum of a hint; 0 when it is absent or has none.
  std::int64_t tax_of(tax::VatHintKind kind) const;
  // Appends a blank and the message of `key` to both texts of a present hint.
  void append_sentence(tax::VatHintKind kind, std::string_view key);
  // The hints in ascending kind.
  std::vector<tax::VatHint> take();

 private:
  std::map<tax::VatHintKind, tax::VatHint> hints_;
};

class SummaryReport {
 public:
  // `kind` is "L" for a supply of goods, "S" for another service.
  void add(const tax::SettledReceipt& row, std::string_view kind, std::int64_t base_cents);
  // The lines in ascending (VAT id, kind), and the entries per receipt.
  std::pair<std::vector<SummaryReportLine>, std::vector<SummaryReportEntry>> take();

 private:
  std::map<std::pair<std::string, std::string>, SummaryReportLine> lines_;
  std::vector<SummaryReportEntry> entries_;
  // (VAT id, kind, receipt id) to the position of its entry.
  std::map<std::tuple<std::string, std::string, std::string>, std::size_t> entry_at_;
};

}  // namespace moraven::elster
