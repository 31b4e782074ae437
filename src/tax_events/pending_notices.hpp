#pragma once
// The tax notices the ELSTER mailbox delivered that have not been recorded
// as assessments yet, kept in the setting "pending_notices".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "records/json.hpp"
#include "storage/storage.hpp"

namespace moraven::tax_events {

struct FetchedNotice {
  std::string tax;
  std::optional<std::int32_t> year;
  std::optional<std::string> dated;
  std::string document;  // the notice PDF's file name
  friend bool operator==(const FetchedNotice&, const FetchedNotice&) = default;
};

// clang-format off
constexpr auto record_form(records::FormOf<FetchedNotice>) {
  return records::record("FetchedNotice", records::Lenient,
    records::always("tax", &FetchedNotice::tax),
    records::optional("year", &FetchedNotice::year),
    records::optional("dated", &FetchedNotice::dated),
    records::always("document", &FetchedNotice::document));
}
// clang-format on

// Each takes the workspace connection for its own read or write. An absent
// setting is the empty list; one that does not read fails with
// "core-storage.settingUnreadable".
[[nodiscard]] Result<std::vector<FetchedNotice>> load_pending_notices(storage::Storage& storage);
[[nodiscard]] Status save_pending_notices(storage::Storage& storage,
                                          const std::vector<FetchedNotice>& notices);

}  // namespace moraven::tax_events
