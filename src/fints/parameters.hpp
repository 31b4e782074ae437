#pragma once
// The business segments the client sends (identification, processing
// preparation, synchronisation, TAN process 4, dialog end) and the bank
// parameters it takes from answers: TAN methods (HITANS), camt (HICAZS),
// MT940 (HIKAZS), TAN media (HITABS) and the segments needing a TAN (HIPINS).

#include <string_view>
#include <vector>

#include "fints/dialog.hpp"

namespace moraven::fints {

// [HKIDN, HKVVB].
[[nodiscard]] std::vector<FintsRequestSegment> fints_init_segments(const FintsDialog& dialog);
[[nodiscard]] FintsRequestSegment fints_sync_segment();
// HKTAN process 4 for the business segment `code`.
[[nodiscard]] FintsRequestSegment fints_tan_segment(const FintsDialog& dialog, std::string_view code);

// Sends HKEND, ignores what comes back, and starts the dialog afresh.
void end_fints_dialog(FintsDialog& dialog);

void read_bank_parameters(FintsDialog& dialog, const std::vector<FintsSegment>& answer);

// The TAN methods of HITANS data element 3, in the bank's order; optical and
// USB chipTAN are never offered.
[[nodiscard]] std::vector<BankTanMethod> read_tan_methods(const std::vector<std::string>& components);

// The dialog's current method (the one of its security function), if any.
[[nodiscard]] const BankTanMethod* current_tan_method(const FintsDialog& dialog);

}  // namespace moraven::fints
