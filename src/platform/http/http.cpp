/*
 * Sends HTTPS requests through libcurl, repeats those that failed for a passing reason, and helps
 * with tokens, URLs and the TLS context for mail. Client::send gives curl a Transfer, which the
 * callbacks fill while curl runs, and then turns it into a result. That result has two levels: it
 * fails when no complete answer head arrived, while an Answer with status and headers may still
 * carry an error in place of its body. The blocking and the coroutine retry loop leave each
 * decision to after_attempt. The TLS and curl libraries must be initialised before use, so the
 * entry points that need them call install_tls_provider first.
 */
#include "platform/http/http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/ssl/context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>
#include <mutex>
#include <thread>

#include "diagnostics/log.hpp"
#include "i18n/translate.hpp"

namespace moraven::platform::http {

namespace {

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts matter since tolower is undefined for negative char values.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Returns a view into the argument, which must outlive it. Line ends are removed at the back only,
// where curl's header lines carry them.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

const char* method_name(Method method) {
  switch (method) {
    case Method::get:
      return "GET";
    case Method::head:
      return "HEAD";
    case Method::options:
      return "OPTIONS";
    case Method::put:
      return "PUT";
    case Method::delete_:
      return "DELETE";
    case Method::post:
      return "POST";
    case Method::patch:
      return "PATCH";
    case Method::propfind:
      return "PROPFIND";
    case Method::mkcol:
      return "MKCOL";
    case Method::move:
      return "MOVE";
  }
  return "GET";
}

// What one transfer collects while curl runs.
struct Transfer {
  // Borrowed from the caller of send, like the curl handle below. Both outlive the transfer.
  const Request* request = nullptr;
  CURL* curl = nullptr;
  Answer answer;
  // Set once the head of the final answer is complete. It decides whether send returns an Answer
  // or a failure.
  bool head_done = false;
  // Records that a callback stopped the transfer because of the limit, since curl itself would
  // report just a write error.
  bool too_large = false;
  std::string body;
  std::size_t upload_offset = 0;
};

// curl calls this once for each header line, and a return value other than the line's length
// aborts the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {  // a new head (after an interim 1xx answer)
    t.answer.headers.clear();
    return line.size();
  }
  // The blank line ends a head. After an interim 1xx answer the final head is still to come, so
  // nothing is recorded yet.
  if (trim(line).empty()) {
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return line.size();
    t.answer.status = status;
    t.head_done = true;
    // An announced body above the limit is refused before any of it is read.
    curl_off_t length = -1;
    // The length that a HEAD answer announces belongs to a body that is never sent, so it is not
    // checked. An unknown length is -1 and passes, and on_body then counts the bytes as they
    // arrive.
    if (t.request->method() != Method::head &&
        curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0 &&
        static_cast<std::uint64_t>(length) > t.request->body_limit()) {
      t.too_large = true;
      return 0;
    }
    return line.size();
  }
  // Only the first colon separates, so colons within the value survive. A repeated header is kept
  // as a further entry in the order received.
  if (auto colon = line.find(':'); colon != std::string_view::npos)
    t.answer.headers.push_back(
        {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t piece = size * count;
  if (piece == 0) return 0;
  // The sum is capped at the largest value instead of wrapping to a small one. A body of exactly
  // the limit passes: with a limit of 10 and 8 bytes held, a piece of 2 is appended and a piece of
  // 3 is refused.
  std::uint64_t total = t.body.size() > std::numeric_limits<std::uint64_t>::max() - piece
                            ? std::numeric_limits<std::uint64_t>::max()
                            : t.body.size() + piece;
  if (total > t.request->body_limit()) {
    t.too_large = true;
    // The swap releases the memory at once, whereas clear would usually keep the capacity.
    std::string().swap(t.body);
    return 0;  // ends the transfer; the rest is never read
  }
  t.body.append(data, piece);
  return piece;
}

// Fills curl's buffer with the next part of the body, and 0 tells curl that the upload is
// complete. A body of 10 bytes with room for 4 goes out as 4, 4, 2 and then 0.
std::size_t on_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t room = size * count;
  // A stream keeps its own position, and its return value goes to curl unchanged.
  if (t.request->stream()) return t.request->stream()(std::span<char>(buffer, room));
  const auto& body = t.request->body();
  std::size_t n = std::min(room, body.size() - t.upload_offset);
  std::copy_n(body.data() + t.upload_offset, n, buffer);
  t.upload_offset += n;
  return n;
}

// Runs while curl prepares the TLS context and adds the extra anchor to the store in it. An
// unreadable file makes the transfer fail before the handshake.
CURLcode on_ssl_context(CURL*, void* ssl_context, void* user) {
  const auto* anchor = static_cast<const std::filesystem::path*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
  if (store == nullptr || X509_STORE_load_file(store, anchor->c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

// Joins only addresses that begin with a slash, others are used as they stand. The base "a/b//"
// with "/x" gives "a/b/x", without a doubled slash.
std::string full_address(const ClientSettings& settings, const std::string& address) {
  if (!settings.base_address.empty() && address.starts_with('/')) {
    std::string_view base = settings.base_address;
    while (base.ends_with('/')) base.remove_suffix(1);
    return std::string(base) + address;
  }
  return address;
}

// curl takes the idle time in whole seconds. Rounding up makes 1500 ms into 2 s and keeps 1 ms
// from becoming 0, which would switch the check off.
long whole_seconds_up(Milliseconds limit) { return static_cast<long>((limit.count() + 999) / 1000); }

bool repeated_status(long status) {
  return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

// Only the first attempts wait; the fifth result is final.
constexpr unsigned last_attempt = 4;

bool is_unicode_space_only(std::string_view text) {
  // ASCII white space and the multi-byte spaces of Unicode (NEL, NBSP,
  // U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
  std::size_t i = 0;
  // Each case steps over a whole encoded character, and anything unknown or cut short ends the
  // loop with false. An empty text counts as white space only.
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) {
      ++i;
      continue;
    }
    auto rest = text.substr(i);
    if (rest.starts_with("\xc2\x85") || rest.starts_with("\xc2\xa0")) {
      i += 2;
      continue;
    }
    if (rest.starts_with("\xe1\x9a\x80") || rest.starts_with("\xe3\x80\x80") ||
        rest.starts_with("\xe2\x80\xa8") || rest.starts_with("\xe2\x80\xa9") ||
        rest.starts_with("\xe2\x80\xaf") || rest.starts_with("\xe2\x81\x9f")) {
      i += 3;
      continue;
    }
    // U+2000 to U+200A differ only in the third byte, 0x80 to 0x8a. It is compared as unsigned
    // because char may be signed.
    if (rest.size() >= 3 && rest[0] == '\xe2' && rest[1] == '\x80' &&
        static_cast<unsigned char>(rest[2]) >= 0x80 && static_cast<unsigned char>(rest[2]) <= 0x8a) {
      i += 3;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

// call_once lets concurrent first callers wait until the set-up is done, so it runs once per
// process and before their first handle.
void install_tls_provider() {
  static std::once_flag once;
  std::call_once(once, [] {
    OPENSSL_init_ssl(0, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

// The first header of that name wins when several were received, and case is ignored.
std::optional<std::string> Answer::header(std::string_view name) const {
  for (const auto& h : headers)
    if (same_name(h.name, name)) return h.value;
  return std::nullopt;
}

ClientBuilder http_client_builder() {
  install_tls_provider();
  return ClientBuilder();
}

// A missing anchor file fails here and not in the first transfer. Its content is read only when a
// connection is prepared. The error_code overload keeps the file check from throwing.
Result<Client> ClientBuilder::build() const {
  install_tls_provider();
  if (settings_.extra_trust_anchor) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(*settings_.extra_trust_anchor, error))
      return fail(i18n::translate("core-storage.systemCertificatesUnavailable"));
  }
  return Client(settings_);
}

namespace {

// Opens a connection's socket only when the caller's filter allows the
// address curl is about to connect to.
curl_socket_t open_filtered_socket(void* data, curlsocktype purpose, curl_sockaddr* address) {
  const auto& allowed = *static_cast<const std::function<bool(std::string_view)>*>(data);
  // CURL_SOCKET_BAD makes curl treat this connection attempt as failed.
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw = nullptr;
  if (address->family == AF_INET)
    raw = &reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_addr;
  else if (address->family == AF_INET6)
    raw = &reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_addr;
  // Address families other than IPv4 and IPv6 leave raw null and are refused, as there is no text
  // to show the filter.
  if (raw == nullptr || inet_ntop(address->family, raw, text, sizeof text) == nullptr) return CURL_SOCKET_BAD;
  // The filter gets the numeric address after name resolution, not the host name, and is asked for
  // each address curl tries.
  if (!allowed(text)) return CURL_SOCKET_BAD;
  return socket(address->family, address->socktype, address->protocol);
}

}  // namespace

// Blocks until the transfer ends. The address, the Transfer, the error buffer and the lists below
// are handed to curl as pointers or used after the transfer, so they must live past
// curl_easy_perform. The optional flag tells whether a connection came about, and it stays
// untouched when no handle can be created.
Result<Answer> Client::send(const Request& request, bool* connected) const {
  install_tls_provider();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return fail(http_error_text(curl_easy_strerror(CURLE_OUT_OF_MEMORY), ""));
  CURL* h = curl.get();
  const std::string address = full_address(settings_, request.address());

  Transfer t;
  t.request = &request;
  t.curl = h;
  // Starts empty, so that an empty buffer afterwards means curl gave no detail.
  char error_buffer[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_URL, address.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // A redirect is not followed: the caller receives the 3xx answer with its Location header.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for timeouts, which is required when transfers run on several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // No proxy from the environment: the program reads no environment variables.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands that the certificate names the host. Verifying the peer alone would accept
  // a valid certificate of another host.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  if (settings_.connect)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect->count()));
  if (settings_.whole) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.whole->count()));
  if (settings_.read) {
    // No byte at all for the whole idle time ends the transfer.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, whole_seconds_up(*settings_.read));
  }
  // Both options point into the client's settings, so the client must stay alive during the call.
  if (settings_.peer_allowed) {
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &open_filtered_socket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &settings_.peer_allowed);
  }
  curl_slist* connect_to = nullptr;
  for (const auto& entry : settings_.connect_to) connect_to = curl_slist_append(connect_to, entry.c_str());
  // curl keeps only the pointer to the list, so this owner frees it when send returns, after the
  // transfer.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> connect_to_list(connect_to, &curl_slist_free_all);
  if (connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to);
  if (settings_.extra_trust_anchor) {
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &on_ssl_context);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &*settings_.extra_trust_anchor);
  }

  // GET is curl's default. HEAD needs NOBODY, otherwise curl would wait for the announced body.
  // The other methods only replace the name in the request line.
  switch (request.method()) {
    case Method::get:
      break;
    case Method::head:
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
      break;
    case Method::options:
    case Method::put:
    case Method::delete_:
    case Method::post:
    case Method::patch:
    case Method::propfind:
    case Method::mkcol:
    case Method::move:
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method_name(request.method()));
      break;
  }
  // PUT, POST and PATCH count as having a body even when it is empty, so that a length of 0 is
  // sent. DELETE and the rest upload only when there is something to send.
  const bool has_body = request.stream() || !request.body().empty() || request.method() == Method::put ||
                        request.method() == Method::post || request.method() == Method::patch;
  if (has_body) {
    // UPLOAD by itself would send a PUT. The method name set above replaces that, so a POST still
    // goes out as POST.
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &on_upload);
    curl_easy_setopt(h, CURLOPT_READDATA, &t);
    if (request.stream()) {
      // Without a stated length curl cannot announce one and sends the body in chunks over
      // HTTP/1.1.
      if (request.stream_length())
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(*request.stream_length()));
    } else {
      curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body().size()));
    }
  }

  curl_slist* headers = nullptr;
  for (const auto& header : request.headers())
    headers = curl_slist_append(headers, fmt::format("{}: {}", header.name, header.value).c_str());
  if (has_body) headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip
  // Like the connect list, the headers are not copied by curl and must outlive the transfer.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, &curl_slist_free_all);
  if (headers != nullptr) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

  CURLcode code = curl_easy_perform(h);
  // A timeout counts as not connected only while the connect time is still 0. One that strikes
  // while waiting for the answer leaves the flag true, because the server may already have acted
  // on the request.
  if (connected != nullptr) {
    curl_off_t connect_time = 0;
    curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connect_time);
    *connected = !(code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY ||
                   code == CURLE_COULDNT_CONNECT || (code == CURLE_OPERATION_TIMEDOUT && connect_time == 0));
  }
  std::string description = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);

  // Without a complete final head there is no status to report, so the whole call fails.
  if (!t.head_done) {
    if (code == CURLE_OK) {  // an answer without a terminating blank line cannot happen; treat as transport
      description = curl_easy_strerror(CURLE_RECV_ERROR);
    }
    return fail(http_error_text(description, address));
  }
  Answer answer = std::move(t.answer);
  // Checked before the curl code, because refusing a body makes curl report an error as well. The
  // other order would turn each such refusal into a transport error.
  if (t.too_large) {
    answer.body = std::unexpected(
        BodyReadError{BodyReadError::Kind::TooLarge, i18n::translate("core-storage.answerTooLarge")});
  } else if (code != CURLE_OK) {
    // The status and the headers stay available although the body broke off.
    answer.body =
        std::unexpected(BodyReadError{BodyReadError::Kind::Transport, http_error_text(description, address)});
  } else {
    answer.body = std::move(t.body);
  }
  return answer;
}

void sleep_for_retry(std::chrono::seconds wait) { std::this_thread::sleep_for(wait); }

// A Retry-After in plain seconds wins, capped at 60: "120" gives 60 and "+5" gives 5. A date,
// other text or a number too large for 64 bits falls back to doubling waits of 1, 2, 4 and 8 s for
// attempts 0 to 3.
std::chrono::seconds retry_delay(const Answer& answer, unsigned attempt) {
  if (auto value = answer.header("Retry-After")) {
    std::string_view text = *value;
    bool visible = !text.empty() && std::all_of(text.begin(), text.end(),
                                                [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
    // from_chars accepts no plus sign, so it is removed first. A lone "+" leaves nothing and takes
    // the fallback.
    if (visible && text.front() == '+') text.remove_prefix(1);
    std::uint64_t seconds = 0;
    if (visible && !text.empty() &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
      if (error == std::errc() && end == text.data() + text.size())
        return std::chrono::seconds(std::min<std::uint64_t>(seconds, 60));
    }
  }
  return std::chrono::seconds(1u << std::min(attempt, 4u));
}

namespace {

// After an attempt: the result to hand back, or the time to wait before the next one.
struct Next {
  // When set, the loop is finished and the pause has no meaning.
  std::optional<Result<Answer>> result;
  std::chrono::seconds pause{0};
};

// Decides for both retry loops, so they cannot drift apart.
Next after_attempt(Result<Answer> answer, unsigned attempt, std::string_view context) {
  // The fifth result is handed back whatever it is, even a 503. Only a failure without an answer
  // is wrapped in the context text.
  if (attempt >= last_attempt) {
    if (answer) return {std::move(answer)};
    return {Result<Answer>(fail(
        i18n::translate("core-storage.requestFailed", {{"context", context}, {"error", answer.error()}})))};
  }
  // Without an answer the waits are 1, 2, 4 and 8 s, at most 15 s in total.
  if (!answer) return {std::nullopt, std::chrono::seconds(1u << attempt)};
  if (repeated_status(answer->status)) return {std::nullopt, retry_delay(*answer, attempt)};
  // An answer whose body failed also ends here unless its status asks for a repeat: a broken body
  // alone is not retried.
  return {std::move(answer)};
}

}  // namespace

// The loop has no bound of its own. It ends because after_attempt returns a result at the last
// attempt at the latest. The wait is passed in, so a caller can replace the real sleep.
Result<Answer> send_with_retry(const Client& client, const RepeatableRequest& request,
                               std::string_view context, const RetryWait& wait) {
  for (unsigned attempt = 0;; ++attempt) {
    auto next = after_attempt(client.send(request.once()), attempt, context);
    if (next.result) return std::move(*next.result);
    // A Retry-After of 0 leads straight to the next attempt.
    if (next.pause.count() > 0) wait(next.pause);
  }
}

// Runs the blocking send on the given executor, so the caller's own executor stays free. The
// request is held by value in the coroutine, which outlives the inner one that refers to it. The
// client is a reference and must live until the result is there.
asio::awaitable<Result<Answer>> send_async(const Client& client, Request request,
                                           asio::any_io_executor blocking) {
  co_return co_await asio::co_spawn(
      blocking, [&]() -> asio::awaitable<Result<Answer>> { co_return client.send(request); },
      asio::use_awaitable);
}

asio::awaitable<Result<Answer>> send_with_retry_async(const Client& client, RepeatableRequest request,
                                                      std::string context, asio::any_io_executor blocking) {
  for (unsigned attempt = 0;; ++attempt) {
    auto next = after_attempt(co_await send_async(client, request.once(), blocking), attempt, context);
    if (next.result) co_return std::move(*next.result);
    if (next.pause.count() > 0) {
      // The pause runs on the coroutine's own executor and occupies no thread, unlike
      // sleep_for_retry.
      asio::steady_timer timer(co_await asio::this_coro::executor, next.pause);
      co_await timer.async_wait(asio::use_awaitable);
    }
  }
}

// Applies a limit of the caller's own to a body already in memory, which may be stricter than the
// one used during the transfer. It consumes the answer, and an earlier body error is passed on.
std::expected<std::string, BodyReadError> read_body_limited(Answer&& answer, std::uint64_t limit) {
  if (!answer.body) return std::unexpected(std::move(answer.body.error()));
  if (answer.body->size() > limit)
    return std::unexpected(
        BodyReadError{BodyReadError::Kind::TooLarge, i18n::translate("core-storage.answerTooLarge")});
  return std::move(*answer.body);
}

// Sends nothing itself: it reads the answer of a token request. A 2xx answer must hold a usable
// token, a 400 may mean a revoked sign-in, and all else becomes a general failure with the status.
Result<OAuthToken> request_oauth_token(Answer&& answer, std::string_view provider) {
  constexpr std::uint64_t token_limit = 65536;
  constexpr std::int64_t largest_seconds = 9'223'372'036'854'775;
  // Copied first, because the answer is moved away before the last message needs the status.
  const long status = answer.status;
  if (status >= 200 && status <= 299) {
    auto token = read_json_limited<TokenResponse>(std::move(answer), token_limit);
    if (!token) return fail(i18n::translate("core-mail.tokenResponseInvalid", {{"provider", provider}}));
    // An empty token counts as missing too.
    if (is_unicode_space_only(token->access_token))
      return fail(i18n::translate("core-mail.tokenMissing", {{"provider", provider}}));
    OAuthToken out{std::move(token->access_token), std::move(token->refresh_token), std::nullopt};
    // A missing, zero or negative lifetime is no error and leaves the expiry unset.
    if (token->expires_in && *token->expires_in > 0) {
      using namespace std::chrono;
      // RFC 3339 writes four-digit years; anything later is not a usable expiry.
      constexpr std::int64_t last_second = 253402300799;  // 9999-12-31T23:59:59Z
      auto now = system_clock::now();
      auto now_seconds = floor<seconds>(now);
      std::int64_t base = now_seconds.time_since_epoch().count();
      // Checked by subtraction before anything is added, so the sum below cannot overflow. With a
      // base of 1,800,000,000 a lifetime of 3600 gives 1,800,003,600.
      if (*token->expires_in > largest_seconds || *token->expires_in > last_second - base)
        return fail(i18n::translate("core-mail.tokenExpiryInvalid", {{"provider", provider}}));
      out.expiresAt = diagnostics::format_utc_timestamp(sys_seconds(seconds(base + *token->expires_in)),
                                                        duration_cast<nanoseconds>(now - now_seconds));
    }
    return out;
  }
  // A 400 with another error code or an unreadable body falls through to the general failure.
  if (status == 400) {
    auto error = read_json_limited<TokenError>(std::move(answer), token_limit);
    if (error && error->error == "invalid_grant")
      return fail(i18n::translate("core-mail.signInRevoked", {{"provider", provider}}));
  }
  return fail(i18n::translate("core-mail.signInFailed", {{"provider", provider}, {"status", status}}));
}

// Accepts an address with a host and without user, password or fragment. Unknown schemes parse as
// well, so a true result says nothing about the scheme.
bool url_is_plain(std::string_view address) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url) return false;
  std::string text(address);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return false;
  auto part_present = [&](CURLUPart part) {
    char* value = nullptr;
    CURLUcode rc = curl_url_get(url.get(), part, &value, 0);
    bool present = rc == CURLUE_OK && value != nullptr && value[0] != '\0';
    curl_free(value);
    return present;
  };
  // Counts a part even when its text is empty, unlike part_present above.
  auto part_exists = [&](CURLUPart part) {
    char* value = nullptr;
    CURLUcode rc = curl_url_get(url.get(), part, &value, 0);
    curl_free(value);
    return rc == CURLUE_OK;
  };
  return part_present(CURLUPART_HOST) && !part_present(CURLUPART_USER) && !part_exists(CURLUPART_PASSWORD) &&
         !part_exists(CURLUPART_FRAGMENT);
}

namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// curl allocates the text, so it is copied and then released with curl_free. A part that is absent
// gives none.
std::optional<std::string> url_part(CURLU* u, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

std::string lower_ascii(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Only the scheme and the full text are required. A missing host becomes empty and a missing path
// "/". The port is reported only when the address states one, so a default port stays none.
std::optional<UrlParts> parts_of(CURLU* u) {
  UrlParts parts;
  auto scheme = url_part(u, CURLUPART_SCHEME);
  auto full = url_part(u, CURLUPART_URL);
  if (!scheme || !full) return std::nullopt;
  parts.scheme = lower_ascii(*scheme);
  parts.host = lower_ascii(url_part(u, CURLUPART_HOST).value_or(""));
  parts.path = url_part(u, CURLUPART_PATH).value_or("/");
  parts.port = url_part(u, CURLUPART_PORT);
  parts.user = url_part(u, CURLUPART_USER);
  parts.password = url_part(u, CURLUPART_PASSWORD);
  parts.query = url_part(u, CURLUPART_QUERY);
  parts.fragment = url_part(u, CURLUPART_FRAGMENT);
  parts.full = std::move(*full);
  return parts;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view text) {
  UrlHandle u(curl_url(), &curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  return parts_of(u.get());
}

// The second set on the same handle resolves the reference against the first, so the order
// matters. The path "/a/b" with the reference "c" gives "/a/c", and an absolute reference replaces
// the base.
std::optional<UrlParts> resolve_url(std::string_view base, std::string_view reference) {
  UrlHandle u(curl_url(), &curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(base).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  if (curl_url_set(u.get(), CURLUPART_URL, std::string(reference).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  return parts_of(u.get());
}

std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must exist: in "ab%4" the sign is at index 2 and index 4 is past the end. The
    // check also keeps stoi from throwing.
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return std::nullopt;
    out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
    // The loop adds the third step. Decoded text is not read again, so "%2541" becomes "%41" and
    // not "A". A plus sign stays a plus sign.
    i += 2;
  }
  return out;
}

// Works byte by byte, so a character of several UTF-8 bytes gives several escapes. A space (0x20)
// becomes "%20" and a slash "%2F".
std::string query_component(std::string_view value) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(c);
    } else {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 0x0F];
    }
  }
  return out;
}

std::string http_error_text(std::string_view description, std::string_view address) {
  std::string text(description);
  // Searching for an empty text would succeed at once and erase nothing, and the loop would never
  // end.
  if (!address.empty()) {
    // Messages are kept free of the request address. The search goes on at the same index, since
    // the erased text closed up there.
    for (auto at = text.find(address); at != std::string::npos; at = text.find(address, at))
      text.erase(at, address.size());
  }
  auto line_end = text.find('\n');
  if (line_end != std::string::npos) text.resize(line_end);
  return std::string(trim(text));
}

Result<std::shared_ptr<asio::ssl::context>> mail_tls_config(
    const std::optional<std::filesystem::path>& extra_trust_anchor) {
  install_tls_provider();
  try {
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    SSL_CTX* native = context->native_handle();
    if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION) != 1 ||
        // The system store at its built-in place (not the SSL_CERT_* variables).
        SSL_CTX_load_verify_locations(native, X509_get_default_cert_file(), X509_get_default_cert_dir()) != 1)
      return fail(i18n::translate("core-storage.systemCertificatesUnavailable"));
    // The extra anchor is added to the system certificates and does not replace them.
    if (extra_trust_anchor &&
        X509_STORE_load_file(SSL_CTX_get_cert_store(native), extra_trust_anchor->c_str()) != 1)
      return fail(i18n::translate("core-storage.systemCertificatesUnavailable"));
    // An OpenSSL client does not verify the server's certificate by default, so the loaded roots
    // would have no effect without this.
    context->set_verify_mode(asio::ssl::verify_peer);
    return context;
  } catch (const std::exception&) {
    // Creating the context or setting the mode can throw. Callers get the same failure as for
    // unreadable certificates.
    return fail(i18n::translate("core-storage.systemCertificatesUnavailable"));
  }
}

}  // namespace moraven::platform::http
