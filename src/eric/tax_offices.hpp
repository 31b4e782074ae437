#pragma once
// The tax offices and the uniform 13-digit tax number, both from the
// library's own tables; nothing is kept between calls.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "eric/library.hpp"
#include "records/json_form.hpp"

namespace moraven::eric {

struct TaxOffice {
  std::string number;
  std::string name;
  friend bool operator==(const TaxOffice&, const TaxOffice&) = default;
};

constexpr auto record_form(records::FormOf<TaxOffice>) {
  return records::record("TaxOffice", records::Strict, records::always("number", &TaxOffice::number),
                         records::always("name", &TaxOffice::name));
}

// Every office, state by state in the library's order; inside a run.
[[nodiscard]] Result<std::vector<TaxOffice>> eric_tax_offices(const EricLibrary& library);
// The library opened from the program's folder, one run around the list.
[[nodiscard]] Result<std::vector<TaxOffice>> tax_offices_task();

// The ELSTER form of a tax number as printed on notices, in a run of its own.
[[nodiscard]] Result<std::string> elster_tax_number(const EricLibrary& library, std::string_view tax_number,
                                                    std::string_view tax_office);

}  // namespace moraven::eric
