/*
 * Makes blocking steps with a time limit out of Asio's asynchronous operations. Each step hands
 * Io::run a function that starts the operation, and run drives the io_context until the handler
 * has been called or the time is up. A connection is made by connect; reads and writes then use
 * the bare socket until handshake succeeds, and the TLS stream after that. The `encrypted` flag
 * alone makes this switch, which lets a protocol begin in plain text and change to TLS on the same
 * socket.
 */
#include "mail_net/tls_connection.hpp"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>
#include <asio/write.hpp>
#include <array>

namespace moraven::mail_net {

// Member order matters: the stream is built from the TLS context and the io_context, so both are
// declared before it and destroyed after it.
struct TlsConnection::Io {
  explicit Io(std::shared_ptr<asio::ssl::context> context_tls)
      : tls(std::move(context_tls)), stream(context, *tls) {}

  // Runs one asynchronous step for at most the limit; a step still running
  // then is cancelled by closing the socket (and `cancel`, for a lookup).
  template <class Start, class Cancel>
  StepError run(std::chrono::milliseconds limit, Start start, Cancel cancel, asio::error_code* error_out = nullptr) {
    asio::error_code result = asio::error::would_block;
    bool done = false;
    start([&](const asio::error_code& error, auto&&...) {
      result = error;
      done = true;
    });
    // A context that ran out of work in the previous step stays stopped. Without the restart,
    // run_for would return at once and the step would look like a timeout.
    context.restart();
    context.run_for(limit);
    if (!done) {
      asio::error_code ignored;
      // Closing makes the pending operation finish with an error, and the run below waits for
      // that. It must not be skipped: the handler writes to `result` and `done`, and often to a
      // caller's buffer, which are all gone once the step returns.
      stream.lowest_layer().close(ignored);
      cancel();
      context.restart();
      context.run();
      return StepError::timeout;
    }
    if (error_out) *error_out = result;
    // The peer ended the connection, with or without a proper TLS goodbye. connect and handshake
    // turn this into `failed`, so only reads and writes report `closed`.
    if (result == asio::error::eof || result == asio::ssl::error::stream_truncated) return StepError::closed;
    return result ? StepError::failed : StepError::none;
  }
  template <class Start>
  StepError run(std::chrono::milliseconds limit, Start start) {
    return run(limit, start, [] {});
  }

  std::shared_ptr<asio::ssl::context> tls;
  asio::io_context context;
  asio::ssl::stream<asio::ip::tcp::socket> stream;
  bool encrypted = false;
};

TlsConnection::TlsConnection(std::shared_ptr<asio::ssl::context> tls) : io_(std::make_unique<Io>(std::move(tls))) {}

TlsConnection::~TlsConnection() { close(); }

void TlsConnection::close() {
  asio::error_code ignored;
  io_->stream.lowest_layer().close(ignored);
}

bool TlsConnection::encrypted() const { return io_->encrypted; }

std::string TlsConnection::local_address() const {
  asio::error_code error;
  const auto local = io_->stream.next_layer().local_endpoint(error);
  return error ? std::string() : local.address().to_string();
}

StepError TlsConnection::connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit) {
  // Lookup and connecting share one limit: if 3 of 10 seconds go into the lookup, 7 are left for
  // all addresses together.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  asio::ip::tcp::resolver resolver(io_->context);
  asio::ip::tcp::resolver::results_type endpoints;
  // Closing the socket does not stop a name lookup, so this step also passes a way to cancel the
  // resolver.
  auto error = io_->run(limit, [&](auto handler) {
    resolver.async_resolve(host, std::to_string(port), [&endpoints, handler](const asio::error_code& e, auto results) mutable {
      endpoints = results;
      handler(e);
    });
  }, [&] { resolver.cancel(); });
  if (error != StepError::none) return error == StepError::timeout ? error : StepError::failed;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return StepError::timeout;
  error = io_->run(left, [&](auto handler) { asio::async_connect(io_->stream.next_layer(), endpoints, handler); });
  return error == StepError::closed ? StepError::failed : error;
}

StepError TlsConnection::handshake(const std::string& host, std::chrono::milliseconds limit) {
  SSL* ssl = io_->stream.native_handle();
  in_addr v4{};
  in6_addr v6{};
  // An IP address is matched against the certificate's IP entries. A DNS name is also sent to the
  // server, which may choose its certificate by it. Both settings must be in place before the
  // handshake starts.
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1) return StepError::failed;
  } else if (SSL_set_tlsext_host_name(ssl, host.c_str()) != 1 || SSL_set1_host(ssl, host.c_str()) != 1) {
    return StepError::failed;
  }
  const auto error =
      io_->run(limit, [&](auto handler) { io_->stream.async_handshake(asio::ssl::stream_base::client, handler); });
  // Set only after success, since it sends all later reads and writes through the TLS layer.
  if (error == StepError::none) io_->encrypted = true;
  return error == StepError::closed ? StepError::failed : error;
}

StepError TlsConnection::read_some(std::string& into, std::chrono::milliseconds limit) {
  std::array<char, 16384> buffer{};
  std::size_t got = 0;
  const auto error = io_->run(limit, [&](auto handler) {
    // Notes the byte count before passing the result on, because run's own handler looks at the
    // error only.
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
  into.append(buffer.data(), got);
  // Bytes that came together with an end or an error count as a success, so the caller gets to
  // handle them. After a timeout the socket is closed, so that is reported in any case.
  if (got > 0 && error != StepError::timeout) return StepError::none;
  return error;
}

StepError TlsConnection::write(std::string_view bytes, std::chrono::milliseconds limit) {
  // Each piece has its own time limit, so a large message on a slow line is
  // not cut off while it is still moving.
  constexpr std::size_t piece = 64 * 1024;
  // 150000 bytes go out as 65536, 65536 and 18928. Empty input sends nothing and succeeds. After
  // an error, earlier pieces may already have reached the server.
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const auto buffer = asio::buffer(bytes.data() + at, std::min(piece, bytes.size() - at));
    const auto error = io_->run(limit, [&](auto handler) {
      if (io_->encrypted) {
        asio::async_write(io_->stream, buffer, handler);
      } else {
        asio::async_write(io_->stream.next_layer(), buffer, handler);
      }
    });
    if (error != StepError::none) return error;
  }
  return StepError::none;
}

bool is_tls_host(std::string_view host) {
  const std::string text(host);
  in_addr v4{};
  in6_addr v6{};
  // Tested before the character rules, which would refuse the colons of an IPv6 address.
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1) return true;
  if (host.empty() || host.size() > 253 || host.front() == '.' || host.back() == '.' || host.front() == '-') return false;
  for (const char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  // Two dots in a row would mean an empty label, as in "mail..example.com".
  return host.find("..") == std::string_view::npos;
}

}  // namespace moraven::mail_net
