#pragma once
// The build's settings of online banking: the FinTS product registration
// identifier, the FinTS access service for banks the directory lacks, and
// the PayPal and Qonto interface addresses. Tests put their local servers
// in their place (with the certificate those servers use).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "platform/http/http.hpp"

namespace moraven::bank_fetch {

struct BankServices {
  std::string fints_product_id;
  std::string bridge_url;
  std::string paypal_base;
  std::string qonto_base;
  std::optional<std::filesystem::path> trust_anchor;
  // Each whole request of a fetch ends after this.
  std::chrono::milliseconds request_limit{std::chrono::seconds(60)};
};

// The bank code of the FinTS access service.
inline constexpr std::string_view kBridgeBankCode = "92020000";

[[nodiscard]] BankServices bank_services();
// Replaces the build's settings for the rest of the process (the tests' servers).
void use_bank_services(BankServices services);

// The identifier (25 ASCII letters or digits), or the text of "core-receipts.fintsNotRegistered".
[[nodiscard]] Result<std::string> fints_product_id();

// A new client for one fetch.
[[nodiscard]] Result<platform::http::Client> bank_http_client();

}  // namespace moraven::bank_fetch
