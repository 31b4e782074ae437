#pragma once
// "manifest.json" at the root of every backup archive. Keys it does not
// know are skipped, so a newer program's manifest still reads; whether the
// product and format version are accepted is the backup reader's decision.

#include <cstdint>
#include <string>

#include "records/json.hpp"

namespace moraven::storage {

struct Manifest {
  std::string product;
  std::uint8_t formatVersion = 0;
  std::string createdAt;
  friend bool operator==(const Manifest&, const Manifest&) = default;
};

}  // namespace moraven::storage

namespace moraven::records {

template <>
inline constexpr auto json_form<storage::Manifest> = record("Manifest", Lenient,
    always("product", &storage::Manifest::product),
    always("formatVersion", &storage::Manifest::formatVersion),
    always("createdAt", &storage::Manifest::createdAt));

}  // namespace moraven::records
