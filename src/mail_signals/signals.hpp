#pragma once
// What incoming mails say about the documents this program sent: a bounce,
// a reply, or a mail that accepts or rejects a quote. A signal names its
// dispatch by the token of our own Message-ID, which is the delivery
// history entry's id; applying it records the signal on that document.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "database/sqlite.hpp"
#include "records/mail.hpp"
#include "workspace/settings.hpp"

namespace moraven::mail_signals {

struct Bounce {
  std::string token;
  std::string reason;                   // may be empty
  std::vector<std::string> recipients;  // the failed addresses, lower case
};

struct Reply {
  std::vector<std::string> tokens;
  std::string at;  // RFC 3339
};

struct QuoteDecision {
  std::string number;
  std::string from;
  std::string at;
  std::string decision;
};

using MailSignal = std::variant<Bounce, Reply, QuoteDecision>;

// A document a signal touched: `changed` when it was saved, `latest` when
// the dispatch is the latest of its type in the history.
struct SignalOutcome {
  records::SignalledDocument document;
  bool changed = false;
  bool latest = false;
};

struct SignalFailure {
  enum class Kind { invalid, storage } kind = Kind::storage;
  std::string message;
};

using SignalOutcomes = std::expected<std::vector<SignalOutcome>, SignalFailure>;

// Applies one signal; the caller holds the workspace read guard and the
// connection for all signals of a run.
[[nodiscard]] SignalOutcomes apply_mail_signals(database::Connection& connection,
                                                const workspace::WorkspaceSettings& settings,
                                                const MailSignal& signal);

// The tokens of our own Message-IDs in a header (In-Reply-To, References),
// in order.
[[nodiscard]] std::vector<std::string> own_message_tokens(std::string_view header);

// A mail's Date header as a UTC time with whole seconds; none when it is
// unreadable or outside the years 1 to 9999.
[[nodiscard]] std::optional<std::chrono::sys_seconds> parse_mail_date(std::string_view text);

// RFC 3339 in UTC with whole seconds and "Z" (years 1 to 9999).
[[nodiscard]] std::string utc_seconds_text(std::chrono::sys_seconds time);

}  // namespace moraven::mail_signals
