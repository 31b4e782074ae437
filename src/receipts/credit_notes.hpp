#pragma once
// A credit note issued with the program corrects one invoice: binding it to
// that invoice, grouping the credit notes of each invoice, and the checks a
// credit note must pass before it is issued.

#include <map>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/receipt.hpp"
#include "settlements/receipt_reads.hpp"

namespace moraven::receipts {

using records::Receipt;
using MergeMap = settlements::MergedPartners;

// A credit note issued with the program, with its stored document.
bool is_issued_credit_note(const Receipt& r);

// The final invoice the credit note names by number, when exactly one
// uncancelled one carries it and its partner matches.
const Receipt* find_referenced_invoice(std::span<const Receipt> receipts,
                                       const std::set<std::string>& cancelled, const Receipt& credit_note,
                                       const MergeMap& merged);

using CreditNoteGroup = settlements::CreditNoteGroup;
std::vector<CreditNoteGroup> credit_notes_by_invoice(std::span<const Receipt> receipts,
                                                     const std::set<std::string>& cancelled,
                                                     const MergeMap& merged);

[[nodiscard]] Status check_credit_note(database::Connection& connection, const Receipt& credit_note);

}  // namespace moraven::receipts
