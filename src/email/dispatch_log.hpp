#pragma once
// The dispatch log of document mails (settings key "email_dispatches_v1"):
// for each dispatch key the content fingerprint, a status and the provider's
// confirmation, so that the same mail never goes out twice and a sending of
// unclear outcome blocks the same content until the user decides.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/json.hpp"
#include "records/mail.hpp"
#include "storage/storage.hpp"

namespace moraven::email {

inline constexpr std::string_view kDispatchLogKey = "email_dispatches_v1";
inline constexpr std::size_t kMaxDispatchRecords = 200;

struct EmailDispatchRecord {
  std::string fingerprint;  // empty in "unsent" records
  std::optional<records::EmailSendResult> result;
  std::string status;  // "sending", "accepted", "uncertain" or "unsent"
  std::string updatedAt;
  friend bool operator==(const EmailDispatchRecord&, const EmailDispatchRecord&) = default;
};

using DispatchLog = std::map<std::string, EmailDispatchRecord>;

[[nodiscard]] Result<DispatchLog> load_dispatch_log(database::Connection& connection);
[[nodiscard]] Status save_dispatch_log(database::Connection& connection, const DispatchLog& log);
// Keeps at most 200 records, dropping finished ones first, oldest first.
void prune_dispatch_log(DispatchLog& log);

// Go on and send: a "sending" record is stored.
struct Proceed {};
using DispatchStart = std::variant<Proceed, records::EmailSendResult>;

// Proceed, the stored result of a mail already accepted, or why not.
[[nodiscard]] Result<DispatchStart> begin_dispatch(storage::Storage& storage, std::string_view key,
                                                   std::string_view fingerprint, bool confirmed_unsent, bool repeat);
[[nodiscard]] Status mark_dispatch_unsent(storage::Storage& storage, std::string_view key, bool repeat,
                                          bool after_sending);
[[nodiscard]] Status update_dispatch_status(database::Connection& connection, std::string_view key,
                                            std::string_view status, std::optional<records::EmailSendResult> result);
[[nodiscard]] Status record_dispatch_accepted(storage::Storage& storage, std::string_view key,
                                              const records::EmailSendResult& result);
[[nodiscard]] Status record_dispatch_uncertain(storage::Storage& storage, std::string_view key);

}  // namespace moraven::email

namespace moraven::records {
// clang-format off
template <>
inline constexpr auto json_form<email::EmailDispatchRecord> = record("EmailDispatchRecord", Lenient,
    always("fingerprint", &email::EmailDispatchRecord::fingerprint),
    optional_default("result", &email::EmailDispatchRecord::result),
    always("status", &email::EmailDispatchRecord::status),
    always("updatedAt", &email::EmailDispatchRecord::updatedAt));
// clang-format on
}  // namespace moraven::records
