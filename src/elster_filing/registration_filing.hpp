#pragma once
// Checking and sending the tax-registration questionnaire; an accepted one
// is recorded as a filing of kind "registration" for the receiving office.

#include <optional>
#include <string>

#include "core/result.hpp"
#include "elster_filing/registration.hpp"
#include "eric/processing.hpp"
#include "records/filing.hpp"
#include "storage/storage.hpp"

namespace moraven::elster_filing {

[[nodiscard]] Result<eric::CheckReply> check_registration_task(const Registration& registration);
[[nodiscard]] Result<records::Filing> send_registration(storage::Storage& storage, const Registration& registration,
                                                        const std::optional<std::string>& pin);

}  // namespace moraven::elster_filing
