#include "bank_fetch/access_draft.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "fints/latin1.hpp"
#include "i18n/translate.hpp"
#include "platform/http/http.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::bank_fetch {

namespace {

// The address written back in its normal form, when its scheme is https.
std::optional<std::string> normalized_https(std::string_view address) {
  if (!platform::http::url_is_plain(address)) return std::nullopt;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(address).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  char* scheme = nullptr;
  const bool https = curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme != nullptr &&
                     std::string_view(scheme) == "https";
  curl_free(scheme);
  if (!https) return std::nullopt;
  char* text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace

Result<records::Access> access_from_draft(const records::AccessDraft& draft) {
  const auto refused = [] { return fail(i18n::translate("core-receipts.bankAccessInvalid")); };
  const auto url = normalized_https(tax::trim_white_space(draft.url));
  const auto bank_code = std::string(tax::trim_white_space(draft.bankCode));
  const auto user = std::string(tax::trim_white_space(draft.user));
  if (!url || bank_code.size() != 8 || !std::ranges::all_of(bank_code, [](char c) { return c >= '0' && c <= '9'; }))
    return refused();
  if (user.empty() || draft.pin.empty()) return refused();
  if (!fints::fits_latin1(draft.user) || !fints::fits_latin1(draft.pin) ||
      (draft.customer && !fints::fits_latin1(*draft.customer)))
    return refused();
  records::Access access;
  access.url = *url;
  access.bankCode = bank_code;
  access.user = user;
  access.pin = draft.pin;
  if (draft.customer) {
    auto customer = std::string(tax::trim_white_space(*draft.customer));
    if (!customer.empty()) access.customer = std::move(customer);
  }
  return access;
}

}  // namespace moraven::bank_fetch
