#pragma once
// One SMTP connection, step by step, each step within the transport's time
// limit. Failures say only whether the server answered with a refusing code.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "smtp/reply.hpp"
#include "smtp/transport.hpp"

namespace moraven::smtp {

enum class Fault {
  refused,  // the server answered 4xx or 5xx
  broken,   // anything else: connection, time limit, TLS, an unreadable answer
};

template <class T>
using Step = std::expected<T, Fault>;

class SmtpSession {
 public:
  explicit SmtpSession(const SmtpTransport& transport);
  ~SmtpSession();
  SmtpSession(const SmtpSession&) = delete;
  SmtpSession& operator=(const SmtpSession&) = delete;

  // Connects, takes the greeting, says EHLO, upgrades with STARTTLS in that
  // mode, and signs in.
  [[nodiscard]] Step<void> open();
  // Sends one command line and wants a reply whose code begins with `wanted`.
  [[nodiscard]] Step<SmtpReply> command(std::string_view line, char wanted);
  // The message bytes, dot-stuffed and ended with "." on a line of its own;
  // the server's reply to them.
  [[nodiscard]] Step<SmtpReply> message_data(std::string_view bytes);
  // QUIT, its answer read and ignored.
  void quit();

 private:
  struct Io;
  [[nodiscard]] Step<SmtpReply> reply(char wanted);
  [[nodiscard]] bool write_bytes(std::string_view bytes);
  [[nodiscard]] Step<void> sign_in(const Extensions& extensions);
  const SmtpTransport& transport_;
  std::unique_ptr<Io> io_;
};

}  // namespace moraven::smtp
