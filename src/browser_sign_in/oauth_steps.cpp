/*
 * Builds the outgoing side of a browser sign-in and checks what comes back. A caller draws a
 * verifier and a state from `random_url_token`, passes both to `authorization_url`, and must keep
 * them: the state is compared again when the callback arrives, and the verifier itself leaves only
 * as a hash in the URL. Both callback checks read the query through `query_pairs`, so they decode
 * it alike. Nothing is stored here between the steps.
 */
#include "browser_sign_in/oauth_steps.hpp"

#include <chrono>
#include <map>
#include <span>

#include "app/payload_bytes.hpp"
#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "outbox/events.hpp"
#include "platform/http/http.hpp"
#include "storage/files.hpp"

namespace moraven::browser_sign_in {

namespace http = platform::http;

namespace {

// "key 1" is first encoded as "key%201" and then becomes "key+1".
std::string form_value(std::string_view value) {
  std::string out = http::query_component(value);
  // Form encoding writes a space as "+".
  for (std::size_t at = out.find("%20"); at != std::string::npos; at = out.find("%20", at + 1))
    out.replace(at, 3, "+");
  return out;
}

// The hash is taken apart into raw bytes because S256 encodes the digest itself, not its
// hexadecimal text. 64 digits give 32 bytes, whose Base64 form has 44 characters, or 43 once the
// padding is gone.
std::string challenge_of(std::string_view verifier) {
  const std::string hex = storage::sha256_hex(verifier);
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  std::string text = app::encode_base64(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  // The URL-safe alphabet replaces the two Base64 characters that have a meaning of their own in
  // URLs.
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return text;
}

// The query's pairs in order, form-decoded; none for a text that is no URL.
std::optional<std::vector<std::pair<std::string, std::string>>> query_pairs(std::string_view callback) {
  const auto url = http::parse_url(callback);
  if (!url) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!url->query) return pairs;
  // This view points into `url`, which has to outlive the loop.
  std::string_view query = *url->query;
  while (!query.empty()) {
    const auto amp = query.find('&');
    std::string part(query.substr(0, amp));
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Doubled ampersands, as in "a=1&&b=2", yield no empty pair.
    if (part.empty()) continue;
    // Plus signs turn into spaces before percent-decoding; the other way round, an encoded plus
    // ("%2B") would end up as a space too.
    for (char& c : part)
      if (c == '+') c = ' ';
    const auto eq = part.find('=');
    auto name = http::percent_decoded(part.substr(0, eq));
    auto value = http::percent_decoded(eq == std::string::npos ? "" : part.substr(eq + 1));
    // A pair with a broken escape is dropped and the others are kept. A part without "=" counts as
    // a name with an empty value.
    if (name && value) pairs.emplace_back(std::move(*name), std::move(*value));
  }
  return pairs;
}

}  // namespace

std::string random_url_token(std::size_t length) {
  std::string text;
  // Each UUID gives 32 digits once its hyphens are gone, so 96 characters take three and 48 take
  // two, the second cut in half. The version digit of each UUID is fixed, so not every position is
  // random.
  while (text.size() < length) {
    std::string uuid = database::new_uuid_v4();
    std::erase(uuid, '-');
    text += uuid;
  }
  text.resize(length);
  return text;
}

Result<std::string> authorization_url(const AuthorizationRequest& request, std::string_view redirect_uri,
                                      std::string_view code_verifier, std::string_view state) {
  const auto url = http::parse_url(request.endpoint);
  if (!url)
    return fail(i18n::translate("core-mail.signInAddressInvalid",
                                {{"provider", request.provider}, {"error", std::string("invalid URL")}}));
  std::string out = url->full;
  const auto hash = out.find('#');
  // Parameters added behind a fragment would belong to the fragment and never reach the server.
  if (hash != std::string::npos) out.resize(hash);
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"client_id", request.client_id}, {"redirect_uri", std::string(redirect_uri)}, {"response_type", "code"},
      {"scope", request.scope},         {"code_challenge", challenge_of(code_verifier)},
      {"code_challenge_method", "S256"}, {"state", std::string(state)}};
  if (request.login_hint) {
    const auto first = request.login_hint->find_first_not_of(" \t\r\n");
    // A hint of nothing but whitespace is left out altogether.
    if (first != std::string::npos) {
      const auto last = request.login_hint->find_last_not_of(" \t\r\n");
      pairs.emplace_back("login_hint", request.login_hint->substr(first, last - first + 1));
    }
  }
  pairs.insert(pairs.end(), request.extra.begin(), request.extra.end());
  char separator = url->query && !url->query->empty() ? '&' : '?';
  for (const auto& [name, value] : pairs) {
    out += separator + form_value(name) + "=" + form_value(value);
    separator = '&';
  }
  return out;
}

bool matches_redirect_uri(std::string_view callback, std::string_view redirect_uri) {
  const auto url = http::parse_url(callback);
  if (!url) return false;
  std::string bare = url->scheme + "://" + url->host;
  if (url->port) bare += ":" + *url->port;
  bare += url->path;
  // The comparison is exact, so a trailing slash or a port written on one side only makes the two
  // differ.
  return bare == redirect_uri;
}

bool callback_state_matches(std::string_view callback, std::string_view state) {
  const auto pairs = query_pairs(callback);
  if (!pairs) return false;
  // One matching pair is enough when the state is repeated: "state=x&state=s" matches "s".
  for (const auto& [name, value] : *pairs)
    if (name == "state" && value == state) return true;
  return false;
}

Result<std::string> authorization_code_from_callback(std::string_view callback, std::string_view state,
                                                     std::string_view provider) {
  const std::string name(provider);
  std::map<std::string, std::string> values;
  // A repeated key keeps its last value. A text that is no URL leaves the map empty and is
  // therefore reported as a wrong state.
  if (const auto pairs = query_pairs(callback))
    for (const auto& [key, value] : *pairs) values[key] = value;
  const auto found = [&](const char* key) -> const std::string* {
    auto it = values.find(key);
    return it == values.end() ? nullptr : &it->second;
  };
  // The state comes first, so the error text or code of a callback that does not belong to this
  // sign-in is never used.
  if (found("state") == nullptr || *found("state") != state)
    return fail(i18n::translate("core-mail.signInStateInvalid", {{"provider", name}}));
  // The description is looked up before the short error code, which serves only when no
  // description was sent.
  for (const char* key : {"error_description", "error"})
    if (const auto* error = found(key))
      return fail(i18n::translate("core-mail.signInDenied", {{"provider", name}, {"error", *error}}));
  if (const auto* code = found("code"); code != nullptr && !code->empty()) return *code;
  return fail(i18n::translate("core-mail.signInNoCode", {{"provider", name}}));
}

bool token_expires_at(const std::optional<std::string>& expires_at, bool early) {
  if (!expires_at) return early;
  const auto expiry = outbox::parse_rfc3339_millis(*expires_at);
  if (!expiry) return true;
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // With an expiry 30 seconds ahead, the early check compares 30,000 with 60,000 milliseconds and
  // says expired; the plain check does not.
  return *expiry <= now + (early ? 60'000 : 0);
}

http::Request token_request(const std::string& endpoint,
                            const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields)
    body += (body.empty() ? "" : "&") + http::query_component(name) + "=" + http::query_component(value);
  http::Request request(http::Method::post, endpoint);
  request.header("Content-Type", "application/x-www-form-urlencoded").body(std::move(body)).limit(65536);
  return request;
}

}  // namespace moraven::browser_sign_in
