#pragma once
// The small-business years kept across changes of a few receipts: what each
// receipt's payment slices bring to them (counted payments, dated years,
// years of small-business income, the asset sales they name) is held per
// receipt, so that after a change only the receipts it concerned are taken
// again, with those whose place among the asset sales it moved, and only the
// years they touch are added up again.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tax/settled_receipt.hpp"
#include "tax/small_business.hpp"
#include "tax/small_business_turnover.hpp"

namespace moraven::tax {

class KeptSmallBusinessYears {
 public:
  // The slices of a receipt, by its id.
  using SlicesOf = std::function<std::vector<const SettledReceipt*>(const std::string&)>;

  // Everything anew from all slices; `owner_of(i)` is the id of the receipt
  // that slice i belongs to. False when a slice is of another receipt than
  // its owner, which cannot be kept per receipt.
  bool take_all(std::span<const SettledReceipt> slices, const std::function<std::string_view(std::size_t)>& owner_of);
  // The named receipts' slices taken again, as `slices_of` gives them now;
  // every other receipt's slices must be as they were. False, with what is
  // kept spoilt, when a slice is of another receipt than the one asked for
  // or the kept figures do not hold what they should.
  bool take_receipts(const std::set<std::string, std::less<>>& receipt_ids, const SlicesOf& slices_of);

  // The years as small_business_years gives them over all slices; none when
  // a date that is not of a plain four-digit year needs that calculation.
  [[nodiscard]] std::optional<SmallBusinessYears> years(std::optional<std::int32_t> founding_year) const;

 private:
  // What one receipt's slices bring.
  struct Part {
    std::vector<std::string> datedYears;
    std::vector<std::string> smallBusinessYears;
    std::vector<std::string> saleNames;  // the sales its asset disposals name
    std::vector<std::string> cancels;
    std::vector<OrderedPayment> payments;  // counted with its place among the sales at the time
  };
  using Counts = std::map<std::string, std::size_t, std::less<>>;

  void forget_dates(const Part& part);
  void take_dates(const std::vector<const SettledReceipt*>& slices, Part& part);
  [[nodiscard]] bool is_sale(const std::string& receipt_id) const;
  bool forget_payments(Part& part);
  // Counts the slices' payments with the part; gives back those counted in
  // their own year, for the caller to add to it.
  std::vector<OrderedPayment> take_payments(const std::vector<const SettledReceipt*>& slices, Part& part);
  // Whether the payment is counted in the year its date starts with.
  [[nodiscard]] bool in_its_year(const OrderedPayment& payment);

  std::unordered_map<std::string, Part> parts_;
  Counts datedYears_;
  Counts smallBusinessYears_;
  Counts saleNames_;
  std::unordered_map<std::string, std::set<std::string>> cancellers_;  // cancelled id -> receipts cancelling it
  AssetSaleSet sales_;
  std::map<std::string, YearTurnover, std::less<>> turnover_;
  std::map<std::string, TextRange, std::less<>> ranges_;
  // Dated years and payments outside the plain years.
  std::size_t oddYears_ = 0;
  std::size_t oddPayments_ = 0;
};

}  // namespace moraven::tax
