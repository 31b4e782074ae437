#pragma once
// The one HTTP client set-up of the program (libcurl on OpenSSL with the
// system's certificate store): https only, no redirects followed, the time
// limits each caller names, bodies read within a byte limit.
//
//   auto client = TRY(http_client_builder().whole_timeout(30s).build());
//   auto answer = TRY(send_with_retry(client, RepeatableRequest::get(feed_address).limit(65536),
//                                     i18n::translate("core-storage.updateServer")));
//   auto body = read_body_limited(std::move(answer), 65536);
//
// Whether a request may be sent again is part of its type: only a
// RepeatableRequest (an idempotent method with its body in memory) goes
// through send_with_retry. A mail, an upload or any POST is a Request and is
// sent once with Client::send, so it can never go out twice.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/json.hpp"

namespace asio::ssl {
class context;
}

namespace moraven::platform::http {

using Milliseconds = std::chrono::milliseconds;

// Installs the process's TLS provider once; later calls do nothing.
void install_tls_provider();

// The last three are WebDAV's: reading a folder's properties, making a
// folder, and moving an object to another name.
enum class Method : std::uint8_t { get, head, options, put, delete_, post, patch, propfind, mkcol, move };

struct Header {
  std::string name;
  std::string value;
};

// Produces the next piece of a streamed body into the buffer; 0 ends it.
using BodyStream = std::function<std::size_t(std::span<char> buffer)>;

// The body limit a request reads within unless it names its own.
inline constexpr std::uint64_t default_body_limit = 1024 * 1024;

// A request that is sent at most once.
class Request {
 public:
  Request(Method method, std::string address) : method_(method), address_(std::move(address)) {}

  Request& header(std::string name, std::string value) {
    headers_.push_back({std::move(name), std::move(value)});
    return *this;
  }
  Request& body(std::string bytes) {
    body_ = std::move(bytes);
    return *this;
  }
  // A body produced while sending (a large upload); such a request can only be sent once.
  Request& body_stream(BodyStream stream, std::optional<std::uint64_t> length = std::nullopt) {
    stream_ = std::move(stream);
    stream_length_ = length;
    return *this;
  }
  // The most bytes of the answer's body that are read (checked against an
  // announced length before reading, and counted while reading).
  Request& limit(std::uint64_t bytes) {
    limit_ = bytes;
    return *this;
  }

  [[nodiscard]] Method method() const { return method_; }
  [[nodiscard]] const std::string& address() const { return address_; }
  [[nodiscard]] const std::vector<Header>& headers() const { return headers_; }
  [[nodiscard]] const std::string& body() const { return body_; }
  [[nodiscard]] const BodyStream& stream() const { return stream_; }
  [[nodiscard]] std::optional<std::uint64_t> stream_length() const { return stream_length_; }
  [[nodiscard]] std::uint64_t body_limit() const { return limit_; }

 private:
  Method method_;
  std::string address_;
  std::vector<Header> headers_;
  std::string body_;
  BodyStream stream_;
  std::optional<std::uint64_t> stream_length_;
  std::uint64_t limit_ = default_body_limit;
};

// A request that may be repeated after a transport failure or a busy
// server: only idempotent methods, and the body is held in memory.
class RepeatableRequest {
 public:
  static RepeatableRequest get(std::string address) { return {Method::get, std::move(address), {}}; }
  static RepeatableRequest head(std::string address) { return {Method::head, std::move(address), {}}; }
  static RepeatableRequest options(std::string address) { return {Method::options, std::move(address), {}}; }
  static RepeatableRequest put(std::string address, std::string body) {
    return {Method::put, std::move(address), std::move(body)};
  }
  static RepeatableRequest remove(std::string address) { return {Method::delete_, std::move(address), {}}; }
  // WebDAV: PROPFIND only reads; MKCOL and a MOVE that must not overwrite
  // refuse to act a second time, so a repeat after a lost answer cannot do
  // the work twice.
  static RepeatableRequest webdav(Method method, std::string address, std::string body) {
    return {method, std::move(address), std::move(body)};
  }
  // A cloud API call the service answers the same when it comes twice: a
  // read, or a write it refuses to do again (Dropbox's strict "add" mode).
  // A call that may act twice is sent by the caller's own careful rules.
  static RepeatableRequest api(Method method, std::string address, std::string body) {
    return {method, std::move(address), std::move(body)};
  }

  RepeatableRequest& header(std::string name, std::string value) {
    request_.header(std::move(name), std::move(value));
    return *this;
  }
  RepeatableRequest& limit(std::uint64_t bytes) {
    request_.limit(bytes);
    return *this;
  }
  // Every repeatable request can also be sent once.
  [[nodiscard]] const Request& once() const { return request_; }
  operator const Request&() const { return request_; }

 private:
  RepeatableRequest(Method method, std::string address, std::string body)
      : request_(method, std::move(address)) {
    request_.body(std::move(body));
  }
  Request request_;
};

// Why a body could not be had.
struct BodyReadError {
  enum class Kind : std::uint8_t { TooLarge, Transport, InvalidJson };
  Kind kind;
  std::string text;  // the user's text (TooLarge) or the client's / reader's description
};

// An answer: its status and head, and the body as far as it could be read
// within the request's limit.
struct Answer {
  long status = 0;
  std::vector<Header> headers;
  std::expected<std::string, BodyReadError> body;

  // The first value of a header (names compared without letter case).
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

struct ClientSettings {
  std::optional<Milliseconds> connect;                      // setting up the connection
  std::optional<Milliseconds> read;                         // idle time between two pieces of the answer
  std::optional<Milliseconds> whole;                        // the whole request, body included
  std::optional<std::filesystem::path> extra_trust_anchor;  // PEM certificates trusted besides the system's
  std::string base_address;                                 // put before addresses that start with "/"
  // Asked with the numeric address (e.g. "93.184.216.34", "::1") of every
  // connection the client is about to open; false refuses the connection.
  // Checking the address actually connected to, not an earlier lookup, keeps
  // a name that resolves differently the second time from reaching it.
  std::function<bool(std::string_view address)> peer_allowed;
  // "HOST:PORT:OTHER-HOST:OTHER-PORT": connections for HOST:PORT go to the
  // other address instead, while the request and the certificate check
  // keep naming HOST (the tests' servers on a loopback port).
  std::vector<std::string> connect_to;
};

class Client {
 public:
  // Sends once: an answer of any status, or the transport failure's text
  // (no answer head at all, including the refusal of a non-https address).
  // `connected`, when given, tells whether a connection to the server was
  // made at all: false only when the request surely never left.
  [[nodiscard]] Result<Answer> send(const Request& request, bool* connected = nullptr) const;
  [[nodiscard]] const ClientSettings& settings() const { return settings_; }

 private:
  friend class ClientBuilder;
  explicit Client(ClientSettings settings) : settings_(std::move(settings)) {}
  ClientSettings settings_;
};

class ClientBuilder {
 public:
  ClientBuilder& connect_timeout(Milliseconds limit) {
    settings_.connect = limit;
    return *this;
  }
  ClientBuilder& read_timeout(Milliseconds limit) {
    settings_.read = limit;
    return *this;
  }
  ClientBuilder& whole_timeout(Milliseconds limit) {
    settings_.whole = limit;
    return *this;
  }
  // Certificates to trust besides the system store (a local server of the tests).
  ClientBuilder& trust_anchor(std::filesystem::path pem_file) {
    settings_.extra_trust_anchor = std::move(pem_file);
    return *this;
  }
  ClientBuilder& base_address(std::string address) {
    settings_.base_address = std::move(address);
    return *this;
  }
  ClientBuilder& peer_filter(std::function<bool(std::string_view address)> allowed) {
    settings_.peer_allowed = std::move(allowed);
    return *this;
  }
  ClientBuilder& connect_to(std::vector<std::string> entries) {
    settings_.connect_to = std::move(entries);
    return *this;
  }
  [[nodiscard]] Result<Client> build() const;

 private:
  ClientSettings settings_;
};

// The common settings (https only, no redirects, no limits of its own).
[[nodiscard]] ClientBuilder http_client_builder();

// Waits between attempts; the real one sleeps.
using RetryWait = std::function<void(std::chrono::seconds)>;
void sleep_for_retry(std::chrono::seconds wait);

// At most five attempts: repeats transport failures and the statuses 429,
// 500, 502, 503 and 504, waiting as retry_delay says; the fifth answer comes
// back whatever its status, the fifth failure as "core-storage.requestFailed".
[[nodiscard]] Result<Answer> send_with_retry(const Client& client, const RepeatableRequest& request,
                                             std::string_view context,
                                             const RetryWait& wait = sleep_for_retry);

// The same for command tasks: each attempt runs on `blocking` (a pool for
// blocking work) and the waits between attempts are timers of the calling
// task, so no thread sleeps.
[[nodiscard]] asio::awaitable<Result<Answer>> send_with_retry_async(const Client& client,
                                                                    RepeatableRequest request,
                                                                    std::string context,
                                                                    asio::any_io_executor blocking);
// Sends once from a task, the transfer on `blocking`.
[[nodiscard]] asio::awaitable<Result<Answer>> send_async(const Client& client, Request request,
                                                         asio::any_io_executor blocking);

// Retry-After in whole seconds (at most 60) when it counts, otherwise
// 2^min(attempt, 4) seconds.
[[nodiscard]] std::chrono::seconds retry_delay(const Answer& answer, unsigned attempt);

// The body within `limit` bytes.
[[nodiscard]] std::expected<std::string, BodyReadError> read_body_limited(Answer&& answer,
                                                                          std::uint64_t limit);

// The body within `limit` bytes read as one JSON document of type T.
template <class T>
[[nodiscard]] std::expected<T, BodyReadError> read_json_limited(Answer&& answer, std::uint64_t limit) {
  auto body = read_body_limited(std::move(answer), limit);
  if (!body) return std::unexpected(std::move(body.error()));
  auto value = records::read_json<T>(*body);
  if (!value) return std::unexpected(BodyReadError{BodyReadError::Kind::InvalidJson, value.error()});
  return std::move(*value);
}

// --- OAuth token answers.

struct TokenResponse {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::int64_t> expires_in;
};

constexpr auto record_form(records::FormOf<TokenResponse>) {
  return records::record("TokenResponse", records::Lenient,
                         records::always("access_token", &TokenResponse::access_token),
                         records::optional("refresh_token", &TokenResponse::refresh_token),
                         records::optional("expires_in", &TokenResponse::expires_in));
}

struct TokenError {
  std::string error;
};

constexpr auto record_form(records::FormOf<TokenError>) {
  return records::record("TokenError", records::Lenient, records::always("error", &TokenError::error));
}

struct OAuthToken {
  std::string accessToken;
  std::optional<std::string> refreshToken;
  std::optional<std::string> expiresAt;  // RFC 3339 in UTC, "+00:00"
};

// Reads the answer of a token endpoint that the caller posted to.
[[nodiscard]] Result<OAuthToken> request_oauth_token(Answer&& answer, std::string_view provider);

// --- Addresses and client errors.

// A host, and no user name, password or fragment.
[[nodiscard]] bool url_is_plain(std::string_view address);

// An absolute URL taken apart: scheme and host in lower case, the path as
// written ("/" when empty), and the parts present.
struct UrlParts {
  std::string scheme, host, path, full;
  std::optional<std::string> port, user, password, query, fragment;
};
[[nodiscard]] std::optional<UrlParts> parse_url(std::string_view text);
// A reference resolved against an absolute base URL.
[[nodiscard]] std::optional<UrlParts> resolve_url(std::string_view base, std::string_view reference);
// "%XX" sequences decoded; none when one is malformed.
[[nodiscard]] std::optional<std::string> percent_decoded(std::string_view text);

// A value for a query or a form body: every byte but letters, digits and "-._~" as %XX.
[[nodiscard]] std::string query_component(std::string_view value);

// The client's description of a failure, without the request's address.
[[nodiscard]] std::string http_error_text(std::string_view description, std::string_view address);

// --- Mail connections.

// TLS 1.3 or 1.2, server certificates checked against the system store (and
// an extra anchor of the caller's, for tests), no client certificate.
[[nodiscard]] Result<std::shared_ptr<asio::ssl::context>> mail_tls_config(
    const std::optional<std::filesystem::path>& extra_trust_anchor = std::nullopt);

}  // namespace moraven::platform::http
