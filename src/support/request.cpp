/*
 * Builds the JSON body of a support request, sends it over https and turns the service's answer
 * into a ticket. submit_support_request calls support_request_body first, so a bad kind costs no
 * network call, then exchange, and last checks the returned id with is_uuid_text.
 * send_service_request takes any path and hands status and JSON back without judging the status.
 * Both coroutines take the settings by reference, so the caller must keep them alive until the
 * awaited call has ended.
 */
#include "support/request.hpp"

#include <cctype>

#include "i18n/language.hpp"
#include "i18n/translate.hpp"
#include "platform/http/http.hpp"
#include "updates/feed.hpp"

namespace moraven::support {
namespace {

namespace http = platform::http;

std::string unavailable() { return i18n::translate("core-account.serviceUnavailable"); }

// Empty text counts as blank. The cast is needed because std::isspace is undefined for a negative
// char, which a byte of UTF-8 text can be.
bool blank(std::string_view text) {
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

// Checks the characters but not the length, so callers must pass 32 characters without hyphens or
// 36 with them. The four hyphen places split the digits into groups of 8, 4, 4, 4 and 12.
bool hex_groups(std::string_view text, bool hyphens) {
  static constexpr std::size_t hyphen_at[] = {8, 13, 18, 23};
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool hyphen_place =
        hyphens && (i == hyphen_at[0] || i == hyphen_at[1] || i == hyphen_at[2] || i == hyphen_at[3]);
    if (hyphen_place ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

}  // namespace

bool is_uuid_text(std::string_view text) {
  if (text.size() == 32) return hex_groups(text, false);
  if (text.size() == 36) return hex_groups(text, true);
  // 38 is the hyphenated form plus two braces, and 45 below is the nine characters of the prefix
  // plus 36.
  if (text.size() == 38)
    return text.front() == '{' && text.back() == '}' && hex_groups(text.substr(1, 36), true);
  if (text.size() == 45) return text.starts_with("urn:uuid:") && hex_groups(text.substr(9), true);
  return false;
}

Result<std::string> support_request_body(const SupportRequestInput& input) {
  if (input.kind != "bug" && input.kind != "feature")
    return fail(i18n::translate("core-account.supportKindInvalid"));
  records::Object body;
  body.set("kind", records::Value(input.kind));
  body.set("title", records::Value(input.title));
  body.set("description", records::Value(input.description));
  // A blank optional text is left out; one with content goes out as typed, outer blanks included.
  if (input.steps && !blank(*input.steps)) body.set("steps", records::Value(*input.steps));
  if (input.expected && !blank(*input.expected)) body.set("expected", records::Value(*input.expected));
  if (input.kind == "bug" && input.diagnostics) {
    // Writing the typed report as JSON and reading it back gives a value tree, so the sorted
    // writer can order its nested members too. A feature wish drops its diagnostics silently.
    auto report = records::parse_json(records::write_json(*input.diagnostics));
    if (!report) return fail(i18n::translate("core-account.supportDiagnosticsFailed"));
    body.set("diagnostics", std::move(*report));
  }
  return records::write_value_sorted(records::Value(std::move(body)));
}

namespace {

// One exchange with the service: the status, and the body as JSON when it could be read.
struct Exchange {
  std::uint16_t status = 0;
  std::optional<records::Value> body;
};

asio::awaitable<Result<Exchange>> exchange(const SupportSettings& settings, std::string path,
                                           std::optional<std::string> body, asio::any_io_executor blocking) {
  auto base = updates::parse_address(settings.base_address);
  if (!base || base->scheme != "https" || path.empty() || path.front() != '/') co_return fail(unavailable());
  const bool ipv6 = base->host.find(':') != std::string::npos && !base->host.starts_with('[');
  std::string address = base->scheme + "://" + (ipv6 ? "[" + base->host + "]" : base->host) + ":" +
                        std::to_string(base->port) + path;
  auto builder = http::http_client_builder();
  builder.whole_timeout(settings.time_limit);
  if (settings.trust_anchor) builder.trust_anchor(*settings.trust_anchor);
  auto client = builder.build();
  if (!client) co_return fail(unavailable());
  http::Request request(body ? http::Method::post : http::Method::get, address);
  request.header("Accept-Language", std::string(i18n::language_code(i18n::interface_language())));
  if (body) request.header("Content-Type", "application/json").body(std::move(*body));
  request.limit(65536);
  auto answer = co_await http::send_async(*client, std::move(request), blocking);
  if (!answer) co_return fail(unavailable());
  Exchange out;
  out.status = static_cast<std::uint16_t>(answer->status);
  // A 401 gets a null value without its body being read, which lets send_service_request pass the
  // refusal on instead of reporting the service as unavailable.
  if (answer->status == 401) {
    out.body = records::Value();
    co_return out;
  }
  // A body that is too long or not JSON leaves out.body empty but keeps the status.
  // submit_support_request can still count such an answer as accepted, while send_service_request
  // fails on it.
  if (auto text = http::read_body_limited(std::move(*answer), 65536)) {
    if (auto parsed = records::parse_json(*text)) out.body = std::move(*parsed);
  }
  co_return out;
}

}  // namespace

asio::awaitable<Result<ServiceAnswer>> send_service_request(const SupportSettings& settings, std::string path,
                                                            std::optional<std::string> body,
                                                            asio::any_io_executor blocking) {
  auto answer = co_await exchange(settings, std::move(path), std::move(body), blocking);
  if (!answer) co_return fail(answer.error());
  if (!answer->body) co_return fail(unavailable());
  co_return ServiceAnswer{answer->status, std::move(*answer->body)};
}

asio::awaitable<Result<SupportTicket>> submit_support_request(const SupportSettings& settings,
                                                              SupportRequestInput input,
                                                              const diagnostics::Diagnostics* log,
                                                              asio::any_io_executor blocking) {
  auto body = support_request_body(input);
  if (!body) co_return fail(body.error());
  auto answer = co_await exchange(settings, "/api/support", std::move(*body), blocking);
  if (!answer) co_return fail(answer.error());
  if (answer->status < 200 || answer->status > 299) co_return fail(unavailable());
  // The pointer looks into answer's body, so answer must stay unmoved until the id is copied
  // below.
  const records::Value* id =
      answer->body && answer->body->is_object() ? answer->body->as_object().find("id") : nullptr;
  std::optional<std::string> ticket;
  if (id != nullptr && id->is_string() && is_uuid_text(id->as_string())) ticket = id->as_string();
  // A request the service accepted counts as sent even when its answer names
  // no usable ticket: reporting it as failed would have the user send it twice.
  // The reply then carries an empty id.
  if (log != nullptr)
    (void)diagnostics::record_diagnostic(*log, diagnostics::DiagnosticLevel::success, "support", "submit", {},
                                         ticket ? std::optional<std::string_view>(*ticket) : std::nullopt,
                                         i18n::translate("core-account.supportSent"));
  co_return SupportTicket{ticket.value_or("")};
}

}  // namespace moraven::support
