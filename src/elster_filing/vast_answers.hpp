#pragma once
// Reading the answers of the pre-filled data retrieval: the list of items
// the tax administration provides for a person and year, and the data
// packets of one item.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace moraven::elster_filing {

struct ProvidedItem {
  std::string id;
  std::string kind;  // its "belegart"
  friend bool operator==(const ProvidedItem&, const ProvidedItem&) = default;
};

[[nodiscard]] Result<std::vector<ProvidedItem>> parse_vast_list(std::string_view answer);
[[nodiscard]] Result<std::vector<std::string>> parse_data_packets(std::string_view answer);

}  // namespace moraven::elster_filing
