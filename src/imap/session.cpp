/*
 * Opens an IMAP connection over TLS, logs in and exchanges commands with the server. Bytes read
 * from the connection collect in received_, next_response cuts whole responses off its front, and
 * answers sorts them until the tagged line for the command arrives. command and append write a
 * line with a fresh tag and then wait in answers. A session exists for callers only after open has
 * succeeded, so their commands always follow a login. One command must be finished before the next
 * is sent, as answers accepts no other tag.
 */
#include "imap/session.hpp"

#include <fmt/format.h>

#include "i18n/translate.hpp"
#include "mail_message/mailbox.hpp"
#include "platform/http/http.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::imap {

namespace {

using namespace std::chrono_literals;
using mail_net::StepError;

std::string text_of(std::string_view key) { return i18n::translate(std::string(key)); }

std::chrono::milliseconds left_until(std::chrono::steady_clock::time_point until) {
  // Never negative. Less than a millisecond is cut to zero, which next_response treats as a
  // timeout.
  return std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// "TAG OK ..." / "TAG NO ..." / "TAG BAD ...": the word after the tag.
std::string status_word(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return {};
  auto rest = line.substr(space + 1);
  // The word ends at a space or at the CR when no text follows: "M3 OK done" and "M3 OK" both give
  // "ok". A line without a space gives an empty word.
  const auto end = rest.find_first_of(" \r");
  return lower_ascii(rest.substr(0, end));
}

}  // namespace

// Trims and lower-cases in place, so the caller's login is changed even when the check fails.
Status check_imap_settings(ImapLogin& login) {
  login.host = lower_ascii(tax::trim_white_space(login.host));
  login.username = std::string(tax::trim_white_space(login.username));
  // The characters "/", ":" and "@" turn away pasted URLs, "host:port" and mail addresses.
  const bool host_ok = !login.host.empty() && login.host.size() <= 253 &&
                       login.host.find_first_of("/:@") == std::string::npos &&
                       !mail_message::has_control_character(login.host) && login.port != 0;
  if (!host_ok) return fail(text_of("core-mail.imapServerInvalid"));
  // The password is measured as it was entered and not trimmed, since spaces may belong to it.
  if (login.username.empty() || login.username.size() > 320 || login.password.empty() || login.password.size() > 1024)
    return fail(text_of("core-mail.imapLoginInvalid"));
  return {};
}

// Takes the login by value, so the clean-up in check_imap_settings does not reach the caller's
// copy. The order is fixed: connect, TLS handshake, greeting, LOGIN. The password is therefore
// written only after the handshake has succeeded. An early return destroys the connection with its
// unique_ptr.
Result<std::unique_ptr<ImapSession>> ImapSession::open(ImapLogin login, const ImapOptions& options) {
  TRY(check_imap_settings(login));
  auto tls = TRY(platform::http::mail_tls_config(options.extraTrustAnchor));
  auto connection = std::make_unique<mail_net::TlsConnection>(std::move(tls));
  switch (connection->connect(login.host, login.port, options.limit(20s))) {
    case StepError::none: break;
    case StepError::timeout: return fail(text_of("core-mail.imapTimeout"));
    default: return fail(text_of("core-mail.imapUnreachable"));
  }
  // Checked after the connection is made, so an unreachable server is reported before an
  // unsuitable name.
  if (!mail_net::is_tls_host(login.host)) return fail(text_of("core-mail.imapNameInvalid"));
  switch (connection->handshake(login.host, options.limit(20s))) {
    case StepError::none: break;
    case StepError::timeout: return fail(text_of("core-mail.imapTlsTimeout"));
    default: return fail(text_of("core-mail.imapTlsFailed"));
  }
  std::unique_ptr<ImapSession> session(new ImapSession(std::move(connection), options));
  // The greeting is taken whatever it says.
  std::string greeting;
  switch (session->next_response(greeting, std::chrono::steady_clock::now() + options.limit(20s))) {
    case StepError::none: break;
    case StepError::timeout: return fail(text_of("core-mail.imapNoGreeting"));
    case StepError::closed: return fail(text_of("core-mail.imapClosed"));
    default: return fail(text_of("core-mail.imapRefused"));
  }
  if (!parse_response(greeting)) return fail(text_of("core-mail.imapRefused"));
  const auto user = quoted_string(login.username);
  const auto password = quoted_string(login.password);
  // Text with CR or LF cannot be quoted; the login then fails without a command being sent.
  if (!user || !password) return fail(text_of("core-mail.imapLoginFailed"));
  const auto signed_in = session->command("LOGIN " + *user + " " + *password, {options.limit(20s), options.limit(20s)});
  if (!signed_in) {
    // Only a server that gives no answer in time counts as a timeout. A refusal and a broken
    // connection share the general login error.
    return fail(text_of(signed_in.error() == CommandFault::acceptTimeout ? "core-mail.imapLoginTimeout"
                                                                         : "core-mail.imapLoginFailed"));
  }
  return session;
}

std::string ImapSession::next_tag() { return fmt::format("M{}", ++tags_); }

StepError ImapSession::next_response(std::string& response, std::chrono::steady_clock::time_point until) {
  while (true) {
    // The buffer is checked before the clock and the connection. One read may bring several
    // responses, and those already here are returned without waiting, even after the deadline.
    if (const auto length = complete_response_length(received_)) {
      response = received_.substr(0, *length);
      received_.erase(0, *length);
      return StepError::none;
    }
    const auto left = left_until(until);
    if (left.count() == 0) return StepError::timeout;
    // New bytes are added to received_, so a response may arrive in any number of pieces. On an
    // error the partial bytes stay there.
    const auto error = connection_->read_some(received_, left);
    if (error != StepError::none) return error;
  }
}

// Collects untagged responses until the line with this tag arrives, or until a "+" line when a
// continuation is awaited. An answer returned for "+" has no status text.
std::expected<CommandAnswer, CommandFault> ImapSession::answers(const std::string& tag, CommandLimits limits,
                                                                bool wait_for_continuation) {
  CommandAnswer answer;
  auto until = std::chrono::steady_clock::now() + limits.accept;
  bool first = true;
  while (true) {
    std::string response;
    const auto error = next_response(response, until);
    if (error != StepError::none) {
      // Once something has arrived, a timeout or a lost connection means the answer is incomplete.
      // Before that, a timeout is told apart from other failures so callers can report it.
      if (!first) return std::unexpected(CommandFault::incomplete);
      return std::unexpected(error == StepError::timeout ? CommandFault::acceptTimeout : CommandFault::failed);
    }
    // limits.accept covers the wait for the first response, limits.read all the rest together. The
    // deadline is set once and not renewed with each response.
    if (first) until = std::chrono::steady_clock::now() + limits.read;
    first = false;
    if (response.starts_with("+")) {
      if (wait_for_continuation) return answer;
      return std::unexpected(CommandFault::failed);
    }
    if (response.starts_with("* ")) {
      auto items = parse_response(std::string_view(response).substr(2));
      if (!items) return std::unexpected(CommandFault::incomplete);
      answer.untagged.push_back(std::move(*items));
      continue;
    }
    // The space belongs to the comparison, so the tag M1 does not match a line for M12.
    if (response.starts_with(tag + " ")) {
      const std::string word = status_word(response);
      // NO and BAD both end up as refused; the server's text is not passed on.
      if (word != "ok") return std::unexpected(CommandFault::refused);
      answer.status = response.substr(tag.size() + 1);
      return answer;
    }
    // A line that is neither untagged nor for this tag means the exchange is out of step, so
    // nothing further is read.
    return std::unexpected(CommandFault::incomplete);
  }
}

std::expected<CommandAnswer, CommandFault> ImapSession::command(std::string_view text, CommandLimits limits) {
  const std::string tag = next_tag();
  if (connection_->write(tag + " " + std::string(text) + "\r\n", limits.accept) != StepError::none)
    return std::unexpected(CommandFault::failed);
  return answers(tag, limits, false);
}

std::expected<CommandAnswer, CommandFault> ImapSession::append(std::string_view quoted_mailbox, std::string_view flags,
                                                               std::string_view message, CommandLimits limits) {
  const std::string tag = next_tag();
  // Announces the exact byte count, for example: M4 APPEND "Sent" (\Seen) {310}. The mailbox must
  // already be quoted; the flags are put in parentheses here.
  const std::string line = fmt::format("{} APPEND {} ({}) {{{}}}\r\n", tag, quoted_mailbox, flags, message.size());
  if (connection_->write(line, limits.accept) != StepError::none) return std::unexpected(CommandFault::failed);
  // Only after the server's go-ahead do the message bytes follow.
  auto go_ahead = answers(tag, limits, true);
  // If the server refuses here, for instance because the folder does not exist, no message bytes
  // are sent.
  if (!go_ahead) return go_ahead;
  if (connection_->write(message, limits.read) != StepError::none ||
      connection_->write("\r\n", limits.read) != StepError::none)
    return std::unexpected(CommandFault::failed);
  // The same tag is awaited a second time, now for the final result, with its time limits starting
  // anew.
  return answers(tag, limits, false);
}

// The answer is ignored, so a failed logout does not change the outcome of the work before it.
void ImapSession::logout() {
  (void)command("LOGOUT", {options_.limit(30s), options_.limit(30s)});
}

}  // namespace moraven::imap
