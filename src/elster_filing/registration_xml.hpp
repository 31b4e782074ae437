#pragma once
// The ELSTER data of the tax-registration questionnaire for a single
// business owner ("FsE", data kind "EUn"): straight into the transfer
// envelope, with the sender made from the questionnaire itself.

#include "core/result.hpp"
#include "elster/envelope.hpp"
#include "elster_filing/registration.hpp"

namespace moraven::elster_filing {

inline constexpr std::string_view kRegistrationDataKind = "ElsterFSE_EUn_202501";

[[nodiscard]] Result<elster::DeclarationData> build_registration(const Registration& registration,
                                                                 const elster::TransferSettings& settings);

}  // namespace moraven::elster_filing
