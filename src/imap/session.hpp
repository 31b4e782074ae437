#pragma once
// A logged-in IMAP session over implicit TLS: the greeting taken without
// looking at it, LOGIN with quoted strings, then tagged commands, each with
// its own time limits. Nothing else is sent (no CAPABILITY, no ID).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "imap/response.hpp"
#include "mail_net/tls_connection.hpp"

namespace moraven::imap {

struct ImapLogin {
  std::string host;
  std::uint16_t port = 0;
  std::string username;
  std::string password;
};

struct ImapOptions {
  // A certificate authority trusted besides the system store (tests only).
  std::optional<std::filesystem::path> extraTrustAnchor;
  // Every time limit is multiplied by this (tests shorten them).
  double timeScale = 1.0;
  [[nodiscard]] std::chrono::milliseconds limit(std::chrono::seconds seconds) const {
    return std::chrono::milliseconds(static_cast<std::int64_t>(static_cast<double>(seconds.count()) * 1000 * timeScale));
  }
};

// How a command ended, when it did not end with OK.
enum class CommandFault {
  acceptTimeout,  // no answer at all within the first limit
  refused,        // the server answered NO or BAD
  failed,         // the command could not be sent or its first answer not read
  incomplete,     // the answers stopped coming or could not be read
};

struct CommandAnswer {
  std::vector<std::vector<Item>> untagged;  // "*" responses, without the "*"
  std::string status;                       // the tagged line after the tag
};

struct CommandLimits {
  std::chrono::milliseconds accept;
  std::chrono::milliseconds read;
};

class ImapSession {
 public:
  // Steps: settings check, TCP, TLS, greeting, LOGIN; each failure its text.
  [[nodiscard]] static Result<std::unique_ptr<ImapSession>> open(ImapLogin login, const ImapOptions& options);

  // Sends "TAG command" and reads until the tagged answer.
  [[nodiscard]] std::expected<CommandAnswer, CommandFault> command(std::string_view text, CommandLimits limits);
  // APPEND of the message to the (already quoted) mailbox with the flags,
  // the message sent as a synchronising literal.
  [[nodiscard]] std::expected<CommandAnswer, CommandFault> append(std::string_view quoted_mailbox,
                                                                  std::string_view flags, std::string_view message,
                                                                  CommandLimits limits);
  // LOGOUT; its outcome does not matter.
  void logout();

  [[nodiscard]] const ImapOptions& options() const { return options_; }

 private:
  ImapSession(std::unique_ptr<mail_net::TlsConnection> connection, ImapOptions options)
      : connection_(std::move(connection)), options_(std::move(options)) {}
  // The next whole response within the time left.
  [[nodiscard]] mail_net::StepError next_response(std::string& response, std::chrono::steady_clock::time_point until);
  [[nodiscard]] std::expected<CommandAnswer, CommandFault> answers(const std::string& tag, CommandLimits limits,
                                                                   bool wait_for_continuation);
  [[nodiscard]] std::string next_tag();

  std::unique_ptr<mail_net::TlsConnection> connection_;
  ImapOptions options_;
  std::string received_;
  unsigned tags_ = 0;
};

// Trims and lower-cases the host and trims the user name, then checks them:
// "core-mail.imapServerInvalid" or "core-mail.imapLoginInvalid".
[[nodiscard]] Status check_imap_settings(ImapLogin& login);

}  // namespace moraven::imap
