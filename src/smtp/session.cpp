/*
 * Carries an SMTP dialogue over one connection, from connecting and signing in to QUIT. Each
 * command is written and its reply awaited before the next; received bytes gather in one buffer,
 * and what lies behind a complete reply stays there for the next one. open() has to succeed before
 * any other command, as it connects and signs in. The session keeps a reference to its transport,
 * which must outlive it.
 */
#include "smtp/session.hpp"

#include <algorithm>
#include <span>

#include "app/payload_bytes.hpp"
#include "mail_net/tls_connection.hpp"

namespace moraven::smtp {

namespace {

std::string base64(std::string_view text) {
  return app::encode_base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The message as DATA carries it: CR LF line ends, a "." doubled at the start
// of a line, and the closing "." line.
std::string dot_stuffed(std::string_view bytes) {
  std::string out;
  // Leaves some room for added CRs and dots; the string still grows if that is too little.
  out.reserve(bytes.size() + bytes.size() / 64 + 8);
  bool line_start = true;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (line_start && c == '.') out += '.';
    // Only a bare LF gets a CR, so "a\nb" becomes "a\r\nb\r\n.\r\n", while an existing CR LF is
    // not doubled.
    if (c == '\n' && (i == 0 || bytes[i - 1] != '\r')) out += '\r';
    out += c;
    line_start = c == '\n';
  }
  // Text that already ends its last line gets no extra empty line.
  if (!line_start) out += "\r\n";
  out += ".\r\n";
  return out;
}

}  // namespace

struct SmtpSession::Io {
  explicit Io(std::shared_ptr<asio::ssl::context> tls) : connection(std::move(tls)) {}
  mail_net::TlsConnection connection;
  std::string received;
};

SmtpSession::SmtpSession(const SmtpTransport& transport)
    : transport_(transport), io_(std::make_unique<Io>(transport.tls)) {}

// Only closes the connection; a polite goodbye needs quit() beforehand.
SmtpSession::~SmtpSession() { io_->connection.close(); }

Step<SmtpReply> SmtpSession::reply(char wanted) {
  const auto limit = transport_.options.stepLimit;
  while (true) {
    // The buffer is tried before the network, because an earlier read may have brought this reply
    // along.
    const ReplyRead read = read_reply(io_->received);
    if (read.state == ReplyState::malformed) return std::unexpected(Fault::broken);
    if (read.state == ReplyState::complete) {
      // Removed before the code is judged, so that after a refusal the next call does not meet the
      // same reply again.
      io_->received.erase(0, read.consumed);
      const char first = static_cast<char>('0' + read.reply.code / 100);
      if (first == wanted) return read.reply;
      // A valid reply of the wrong kind, such as 334 where "2" is wanted, is broken and not
      // refused.
      return std::unexpected(first == '4' || first == '5' ? Fault::refused : Fault::broken);
    }
    if (io_->connection.read_some(io_->received, limit) != mail_net::StepError::none) return std::unexpected(Fault::broken);
  }
}

bool SmtpSession::write_bytes(std::string_view bytes) {
  return io_->connection.write(bytes, transport_.options.stepLimit) == mail_net::StepError::none;
}

Step<SmtpReply> SmtpSession::command(std::string_view line, char wanted) {
  if (!write_bytes(std::string(line) + "\r\n")) return std::unexpected(Fault::broken);
  return reply(wanted);
}

// The caller must have sent DATA and received its go-ahead first.
Step<SmtpReply> SmtpSession::message_data(std::string_view bytes) {
  if (!write_bytes(dot_stuffed(bytes))) return std::unexpected(Fault::broken);
  return reply('2');
}

Step<void> SmtpSession::open() {
  const auto& config = transport_.configuration;
  const auto limit = transport_.options.stepLimit;
  if (io_->connection.connect(config.host, config.port, limit) != mail_net::StepError::none)
    return std::unexpected(Fault::broken);
  // The certificate must name the host: its DNS name, or its IP address.
  const auto handshake = [&]() -> Step<void> {
    if (io_->connection.handshake(config.host, limit) != mail_net::StepError::none) return std::unexpected(Fault::broken);
    return {};
  };

  // With implicit TLS even the greeting is encrypted, so the handshake precedes the first read.
  if (config.security == records::SmtpSecurity::tls) TRY(handshake());
  TRY(reply('2'));
  const std::string ehlo = "EHLO [" + io_->connection.local_address() + "]";
  SmtpReply greeting = TRY(command(ehlo, '2'));
  if (config.security == records::SmtpSecurity::startTls) {
    // Nothing but STARTTLS goes out before the connection is encrypted.
    if (!extensions_of(greeting).startTls) return std::unexpected(Fault::broken);
    TRY(command("STARTTLS", '2'));
    // Bytes that came behind the STARTTLS answer were sent unencrypted and must not be taken for
    // replies inside TLS.
    io_->received.clear();
    TRY(handshake());
    // The extensions are asked for again, since sign-in may rely only on those announced over TLS.
    greeting = TRY(command(ehlo, '2'));
  }
  return sign_in(extensions_of(greeting));
}

Step<void> SmtpSession::sign_in(const Extensions& extensions) {
  const auto& config = transport_.configuration;
  if (extensions.authMechanisms.contains("PLAIN")) {
    // The data is an empty identity, the user and the password, parted by NUL bytes: "anna" and
    // "geheim" make 12 bytes. The first NUL is built by count, because a "\0" literal would give
    // an empty string.
    TRY(command("AUTH PLAIN " + base64(std::string(1, '\0') + config.username + '\0' + config.password), '2'));
    return {};
  }
  if (extensions.authMechanisms.contains("LOGIN")) {
    // The server prompts for user and password in turn with 3xx replies; the prompt texts are not
    // looked at.
    TRY(command("AUTH LOGIN", '3'));
    TRY(command(base64(config.username), '3'));
    TRY(command(base64(config.password), '2'));
    return {};
  }
  return std::unexpected(Fault::broken);
}

void SmtpSession::quit() { (void)command("QUIT", '2'); }

}  // namespace moraven::smtp
