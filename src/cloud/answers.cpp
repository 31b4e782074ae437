/*
 * Turns a provider's HTTP answer into either the object's bytes or one translated message,
 * checking the status before the body is read under its limit.
 */
#include "cloud/answers.hpp"

#include "cloud/naming.hpp"

namespace moraven::cloud {

namespace http = platform::http;

std::string read_error_excerpt(const http::Answer& answer) {
  // An answer without a body gives an empty excerpt, so the error then rests on the status alone.
  if (!answer.body) return {};
  return answer.body->substr(0, 960);
}

std::string provider_error_from_answer(const http::Answer& answer, std::string_view provider) {
  return provider_error(provider, answer.status, read_error_excerpt(answer));
}

Result<std::string> read_object_body(http::Answer&& answer, std::string_view provider, std::uint64_t limit) {
  if (answer.status < 200 || answer.status > 299) return fail(provider_error_from_answer(answer, provider));
  auto body = http::read_body_limited(std::move(answer), limit);
  if (body) return std::move(*body);
  // Exceeding the limit gets its own message; other read failures carry the reader's text.
  if (body.error().kind == http::BodyReadError::Kind::TooLarge)
    return fail(i18n::translate("core-storage.providerObjectTooLarge", {{"provider", std::string(provider)}}));
  return fail(i18n::translate("core-storage.providerObjectUnreadable",
                              {{"provider", std::string(provider)}, {"error", body.error().text}}));
}

}  // namespace moraven::cloud
