#pragma once
// One TLS connection to a mail server on Asio and OpenSSL, used by a single
// thread step by step: every step (connect, handshake, a read, a write) gets
// its own time limit, and a step that runs out of time closes the connection.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace asio::ssl {
class context;
}

namespace moraven::mail_net {

enum class StepError { none, timeout, failed, closed };

class TlsConnection {
 public:
  explicit TlsConnection(std::shared_ptr<asio::ssl::context> tls);
  ~TlsConnection();
  TlsConnection(const TlsConnection&) = delete;
  TlsConnection& operator=(const TlsConnection&) = delete;

  // Resolves the host and tries its addresses in turn, all within the limit.
  [[nodiscard]] StepError connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit);
  // The server's certificate must name the host (a DNS name or an IP address).
  [[nodiscard]] StepError handshake(const std::string& host, std::chrono::milliseconds limit);
  // Whatever arrives next (encrypted once the handshake is done), appended.
  [[nodiscard]] StepError read_some(std::string& into, std::chrono::milliseconds limit);
  [[nodiscard]] StepError write(std::string_view bytes, std::chrono::milliseconds limit);
  [[nodiscard]] bool encrypted() const;
  // The connection's own address ("192.0.2.7"), empty when not connected.
  [[nodiscard]] std::string local_address() const;
  void close();

 private:
  struct Io;
  std::unique_ptr<Io> io_;
};

// Whether the host can name a TLS server: an IP address, or a DNS name of
// ASCII letters, digits, "-" and ".".
[[nodiscard]] bool is_tls_host(std::string_view host);

}  // namespace moraven::mail_net
