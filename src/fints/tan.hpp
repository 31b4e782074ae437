#pragma once
// The bank's TAN challenge in an answer (HITAN with 0030 or 3955): its
// order reference, its text with the bank's few HTML tags turned into plain
// lines, a photo or QR image, and whether the approval happens in an app.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fints/dialog.hpp"

namespace moraven::fints {

// The challenge shown to the user, or none; a challenge is also stored as
// the dialog's pending one, replacing an earlier one.
[[nodiscard]] std::optional<UserChallenge> read_tan_challenge(FintsDialog& dialog,
                                                              const std::vector<FintsSegment>& answer,
                                                              ChallengeOrigin origin);

// Line-break tags become line feeds, emphasis and list tags go, others stay.
[[nodiscard]] std::string clean_challenge_text(std::string_view text);

}  // namespace moraven::fints
