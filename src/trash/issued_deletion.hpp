#pragma once
// Removing an issued invoice that was a test or a mistake: the invoice and
// every receipt that cancels it leave the books together, each with a
// "delete" event carrying the same group record, so that the trash can bring
// the group back as one. Documents that were handed over stay.

#include <string>
#include <vector>

#include "core/result.hpp"
#include "records/receipt.hpp"
#include "storage/storage.hpp"

namespace moraven::trash {

struct IssuedDeletionRequest {
  std::string id;                                        // the original invoice
  std::vector<records::ReceiptVersion> expectedMembers;  // the group as the interface shows it
  std::string confirmationInvoiceNumber;                 // the number the user typed
  records::InvoiceDeletionReason reason = records::InvoiceDeletionReason::test;
};

// The body of `delete_issued_invoice`; nothing is written unless every check passes.
[[nodiscard]] Status delete_issued_invoice(storage::Storage& storage, const IssuedDeletionRequest& request);

}  // namespace moraven::trash
