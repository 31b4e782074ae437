#pragma once
// Reading the answers of Dropbox and Google Drive within bounds: the short
// excerpt of a failed answer, an object's bytes within its limit, and a JSON
// answer read as its record, each failure one message naming the provider.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "i18n/translate.hpp"
#include "platform/http/http.hpp"
#include "records/json.hpp"

namespace moraven::cloud {

inline constexpr std::uint64_t kProviderJsonLimit = 8'388'608;

// The first 960 bytes of the body, as far as it was read.
std::string read_error_excerpt(const platform::http::Answer& answer);
// `provider_error` of the answer's status and excerpt, whatever the status.
std::string provider_error_from_answer(const platform::http::Answer& answer, std::string_view provider);
// A success's body within `limit`; any other status is the provider's error.
[[nodiscard]] Result<std::string> read_object_body(platform::http::Answer&& answer, std::string_view provider,
                                                   std::uint64_t limit);

// A success's body, within 8 MiB, read as the record T.
template <class T>
[[nodiscard]] Result<T> read_provider_json(platform::http::Answer&& answer, std::string_view provider) {
  const std::string body = TRY(read_object_body(std::move(answer), provider, kProviderJsonLimit));
  auto value = records::read_json<T>(body);
  if (!value)
    return fail(i18n::translate("core-storage.providerAnswerInvalid",
                                {{"provider", std::string(provider)}, {"error", value.error()}}));
  return std::move(*value);
}

}  // namespace moraven::cloud
