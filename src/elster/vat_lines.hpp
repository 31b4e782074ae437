#pragma once
// The Kennzahl lines of the VAT advance return: their codes and German
// labels, the sums a statement collects per line, and the shown figures
// (bases cut to whole euros, taxes of the fixed rates computed from them).

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "elster/vat_statement.hpp"

namespace moraven::elster {

enum class VatLineKind : std::uint8_t {
  regular_from = 0,  // Kz 70
  standard19 = 1,    // Kz 81
  standard7 = 2,     // Kz 86
  zero_rate = 3,     // Kz 87
  other_rate = 4,    // Kz 35/36
  intra_eu_supply = 5,
  new_vehicle_supply = 6,
  other_exempt_with_deduction = 7,
  exempt_without_deduction = 8,
  acquisition19 = 9,
  acquisition7 = 10,
  recipient_owes_tax = 11,
  eu_service_not_taxable = 12,
  other_not_taxable = 13,
  eu_service_received = 14,
  other_reverse_charge_received = 15,
  input_vat = 16,  // Kz 66
  acquisition_input_vat = 17,
  import_vat = 18,
  reverse_charge_input_vat = 19,
  special_prepayment = 20,  // Kz 39
  balance = 21,             // Kz 83
};

std::string_view vat_line_code(VatLineKind kind);
std::string_view vat_line_label(VatLineKind kind);

// A line of the statement with no amounts yet.
VatField vat_field(VatLineKind kind);

struct VatLineSums {
  std::int64_t baseCents = 0;
  std::int64_t taxCents = 0;
};

// The collected sums, per line.
class VatLines {
 public:
  void add(VatLineKind kind, std::int64_t base_cents, std::int64_t tax_cents);
  const VatLineSums* find(VatLineKind kind) const;

  // The lines in the order of the return, Kz 70, 39 and 83 left to the
  // caller, and the balance they give: the taxes shown added, those of the
  // input VAT lines (Kz 66, 61, 67) subtracted. A line without a tax and
  // without a shown base is left out.
  struct Shown {
    std::vector<VatField> fields;
    std::int64_t balanceCents = 0;
  };
  Shown shown() const;

 private:
  std::map<VatLineKind, VatLineSums> sums_;
};

// ⌊cents ÷ 100⌋ × 100, held at the 64-bit limits.
std::int64_t floor_to_euros(std::int64_t cents);

}  // namespace moraven::elster
