#include "smtp/session.hpp"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>
#include <asio/write.hpp>
#include <algorithm>
#include <array>
#include <span>

#include "app/payload_bytes.hpp"

namespace moraven::smtp {

namespace {

std::string base64(std::string_view text) {
  return app::encode_base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The message as DATA carries it: CR LF line ends, a "." doubled at the start
// of a line, and the closing "." line.
std::string dot_stuffed(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 64 + 8);
  bool line_start = true;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (line_start && c == '.') out += '.';
    if (c == '\n' && (i == 0 || bytes[i - 1] != '\r')) out += '\r';
    out += c;
    line_start = c == '\n';
  }
  if (!line_start) out += "\r\n";
  out += ".\r\n";
  return out;
}

}  // namespace

struct SmtpSession::Io {
  explicit Io(asio::ssl::context& tls) : stream(context, tls) {}

  // Runs one asynchronous step for at most the limit; a step still running
  // then is cancelled by closing the socket.
  template <class Start>
  asio::error_code run(std::chrono::milliseconds limit, Start start) {
    return run(limit, start, [] {});
  }

  // As above; `cancel` also stops what closing the socket does not (a name lookup).
  template <class Start, class Cancel>
  asio::error_code run(std::chrono::milliseconds limit, Start start, Cancel cancel) {
    asio::error_code result = asio::error::would_block;
    bool done = false;
    start([&](const asio::error_code& error, auto&&...) {
      result = error;
      done = true;
    });
    context.restart();
    context.run_for(limit);
    if (!done) {
      asio::error_code ignored;
      stream.lowest_layer().close(ignored);
      cancel();
      context.restart();
      context.run();
      return asio::error::timed_out;
    }
    return result;
  }

  asio::io_context context;
  asio::ssl::stream<asio::ip::tcp::socket> stream;
  bool encrypted = false;
  std::string received;
};

SmtpSession::SmtpSession(const SmtpTransport& transport)
    : transport_(transport), io_(std::make_unique<Io>(*transport.tls)) {}

SmtpSession::~SmtpSession() {
  asio::error_code ignored;
  io_->stream.lowest_layer().close(ignored);
}

Step<SmtpReply> SmtpSession::reply(char wanted) {
  const auto limit = transport_.options.stepLimit;
  while (true) {
    const ReplyRead read = read_reply(io_->received);
    if (read.state == ReplyState::malformed) return std::unexpected(Fault::broken);
    if (read.state == ReplyState::complete) {
      io_->received.erase(0, read.consumed);
      const char first = static_cast<char>('0' + read.reply.code / 100);
      if (first == wanted) return read.reply;
      return std::unexpected(first == '4' || first == '5' ? Fault::refused : Fault::broken);
    }
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    const auto error = io_->run(limit, [&](auto handler) {
      auto on_read = [&got, handler](const asio::error_code& e, std::size_t n) mutable {
        got = n;
        handler(e);
      };
      if (io_->encrypted) {
        io_->stream.async_read_some(asio::buffer(buffer), on_read);
      } else {
        io_->stream.next_layer().async_read_some(asio::buffer(buffer), on_read);
      }
    });
    if (error && got == 0) return std::unexpected(Fault::broken);
    io_->received.append(buffer.data(), got);
  }
}

bool SmtpSession::write_bytes(std::string_view bytes) {
  // Each piece has its own time limit, so a large message on a slow line
  // is not cut off while it is still moving.
  constexpr std::size_t piece = 64 * 1024;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const auto buffer = asio::buffer(bytes.data() + at, std::min(piece, bytes.size() - at));
    const auto error = io_->run(transport_.options.stepLimit, [&](auto handler) {
      if (io_->encrypted) {
        asio::async_write(io_->stream, buffer, handler);
      } else {
        asio::async_write(io_->stream.next_layer(), buffer, handler);
      }
    });
    if (error) return false;
  }
  return true;
}

Step<SmtpReply> SmtpSession::command(std::string_view line, char wanted) {
  if (!write_bytes(std::string(line) + "\r\n")) return std::unexpected(Fault::broken);
  return reply(wanted);
}

Step<SmtpReply> SmtpSession::message_data(std::string_view bytes) {
  if (!write_bytes(dot_stuffed(bytes))) return std::unexpected(Fault::broken);
  return reply('2');
}

Step<void> SmtpSession::open() {
  const auto& config = transport_.configuration;
  const auto limit = transport_.options.stepLimit;
  asio::ip::tcp::resolver resolver(io_->context);
  asio::ip::tcp::resolver::results_type endpoints;
  auto error = io_->run(limit, [&](auto handler) {
    resolver.async_resolve(config.host, std::to_string(config.port),
                           [&endpoints, handler](const asio::error_code& e, auto results) mutable {
                             endpoints = results;
                             handler(e);
                           });
  }, [&] { resolver.cancel(); });
  if (error) return std::unexpected(Fault::broken);
  error = io_->run(limit, [&](auto handler) { asio::async_connect(io_->stream.next_layer(), endpoints, handler); });
  if (error) return std::unexpected(Fault::broken);

  // The certificate must name the host: its DNS name, or its IP address.
  const auto handshake = [&]() -> Step<void> {
    SSL* ssl = io_->stream.native_handle();
    in_addr address{};
    if (inet_pton(AF_INET, config.host.c_str(), &address) == 1) {
      if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), config.host.c_str()) != 1)
        return std::unexpected(Fault::broken);
    } else if (SSL_set_tlsext_host_name(ssl, config.host.c_str()) != 1 || SSL_set1_host(ssl, config.host.c_str()) != 1) {
      return std::unexpected(Fault::broken);
    }
    const auto failed = io_->run(
        limit, [&](auto handler) { io_->stream.async_handshake(asio::ssl::stream_base::client, handler); });
    if (failed) return std::unexpected(Fault::broken);
    io_->encrypted = true;
    return {};
  };

  if (config.security == records::SmtpSecurity::tls) TRY(handshake());
  TRY(reply('2'));
  asio::error_code ignored;
  const auto local = io_->stream.next_layer().local_endpoint(ignored);
  const std::string ehlo = "EHLO [" + local.address().to_string() + "]";
  SmtpReply greeting = TRY(command(ehlo, '2'));
  if (config.security == records::SmtpSecurity::startTls) {
    // Nothing but STARTTLS goes out before the connection is encrypted.
    if (!extensions_of(greeting).startTls) return std::unexpected(Fault::broken);
    TRY(command("STARTTLS", '2'));
    io_->received.clear();
    TRY(handshake());
    greeting = TRY(command(ehlo, '2'));
  }
  return sign_in(extensions_of(greeting));
}

Step<void> SmtpSession::sign_in(const Extensions& extensions) {
  const auto& config = transport_.configuration;
  if (extensions.authMechanisms.contains("PLAIN")) {
    TRY(command("AUTH PLAIN " + base64(std::string(1, '\0') + config.username + '\0' + config.password), '2'));
    return {};
  }
  if (extensions.authMechanisms.contains("LOGIN")) {
    TRY(command("AUTH LOGIN", '3'));
    TRY(command(base64(config.username), '3'));
    TRY(command(base64(config.password), '2'));
    return {};
  }
  return std::unexpected(Fault::broken);
}

void SmtpSession::quit() { (void)command("QUIT", '2'); }

}  // namespace moraven::smtp
