#pragma once
// The receipt rows and the receipt-journal conflicts as the settlement state
// reads them.

#include "settlements/receipt_reads.hpp"

namespace moraven::receipts {

[[nodiscard]] const settlements::ReceiptReads& settlement_reads();

}  // namespace moraven::receipts
