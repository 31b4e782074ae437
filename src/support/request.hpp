#pragma once
// A bug report or feature wish sent to the support service.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "diagnostics/log.hpp"
#include "records/json.hpp"
#include "support/report.hpp"

namespace moraven::support {

// Where the support service lives: a setting of the deployment.
struct SupportSettings {
  std::string base_address = "https://konto.moraven.de";
  std::chrono::milliseconds time_limit{30000};
  std::optional<std::filesystem::path> trust_anchor;  // the tests' local service
};

struct SupportRequestInput {
  std::string kind;
  std::string title;
  std::string description;
  std::optional<std::string> steps;
  std::optional<std::string> expected;
  std::optional<OnlineSupportReport> diagnostics;
};

struct SupportTicket {
  std::string id;
};

struct ServiceAnswer {
  std::uint16_t status = 0;
  records::Value body;  // null for a refused sign-in (401)
};

// The request body: members in byte order of their names, at every level.
[[nodiscard]] Result<std::string> support_request_body(const SupportRequestInput& input);
// 32 hex digits, the hyphenated form, in braces, or after "urn:uuid:".
[[nodiscard]] bool is_uuid_text(std::string_view text);

[[nodiscard]] asio::awaitable<Result<ServiceAnswer>> send_service_request(const SupportSettings& settings,
                                                                          std::string path,
                                                                          std::optional<std::string> body,
                                                                          asio::any_io_executor blocking);
[[nodiscard]] asio::awaitable<Result<SupportTicket>> submit_support_request(
    const SupportSettings& settings, SupportRequestInput input, const diagnostics::Diagnostics* log,
    asio::any_io_executor blocking);

}  // namespace moraven::support

namespace moraven::records {
// clang-format off
template <>
inline constexpr auto json_form<support::SupportRequestInput> = record("SupportRequestInput", Strict,
    always("kind", &support::SupportRequestInput::kind),
    always("title", &support::SupportRequestInput::title),
    always("description", &support::SupportRequestInput::description),
    optional("steps", &support::SupportRequestInput::steps),
    optional("expected", &support::SupportRequestInput::expected),
    optional("diagnostics", &support::SupportRequestInput::diagnostics));
template <>
inline constexpr auto json_form<support::SupportTicket> = record("SupportTicket", Strict,
    always("id", &support::SupportTicket::id));
// clang-format on
}  // namespace moraven::records
