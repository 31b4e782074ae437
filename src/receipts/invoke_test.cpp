// Receipt commands run with the built moraven-invoke, as a user of the
// program would: an issued invoice is cancelled by preparing and issuing the
// cancellation, and a receipt is saved together with its payment.
#include <gtest/gtest.h>

#include <sstream>

#include "database/sqlite.hpp"
#include "database/uuid.hpp"
#include "receipts/test_support.hpp"
#include "receipts/validation.hpp"
#include "testing/invoke.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::receipts {
namespace {

namespace fs = std::filesystem;
using moraven::testing::run_invoke;
using testing_support::byte_array;

// Each command prints the receipt it stored, and the next command takes its ids and event ids from
// that output. A copy built in the test would lack the event ids that the later steps must name.
TEST(InvokeCancellation, an_issued_invoice_is_cancelled_by_preparing_and_issuing) {
  // A build without the command line program skips the test instead of failing it.
  if (!fs::exists(fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-invoke"))
    GTEST_SKIP() << "moraven-invoke is not built";
  moraven::testing::TempDir home;
  // The sample is an expense. Issuing demands income, invoice data and a number that is not blank,
  // so these are set before the first command.
  Receipt invoice = testing_support::sample_expense();
  invoice.kind = "income";
  invoice.deductibleVatAmount = 0;
  invoice.category = "Dienstleistung";
  invoice.invoiceNumber = "RE-2026-1";
  // The language reaches the cancellation: the file name expected below begins with the English
  // word.
  invoice.invoiceData = records::parse_json(R"({"language":"en"})").value();
  const auto issued = run_invoke(home.path(), "save_generated_invoice",
                             "{\"receipt\":" + records::write_json(invoice) +
                                 ",\"pdfBytes\":" + byte_array("%PDF-1.7 invoice") + "}");
  ASSERT_EQ(issued.status, 0) << issued.out;
  invoice = records::read_json<Receipt>(issued.out).value();

  const auto prepared =
      run_invoke(home.path(), "prepare_invoice_cancellation",
             "{\"originalId\":\"" + invoice.id + "\",\"expectedOriginalEventId\":\"" +
                 *invoice.versionEventId + "\",\"issueDate\":\"2026-08-20\",\"reason\":\"Wrong address\"}");
  ASSERT_EQ(prepared.status, 0) << prepared.out;
  const Receipt draft = records::read_json<Receipt>(prepared.out).value();
  // The draft's id is derived from the invoice's id, so it can be computed here without reading
  // the draft.
  EXPECT_EQ(draft.id, cancellation_receipt_id(invoice.id));

  // Names the expected event of the draft and of the original, so the command can tell if either
  // has changed since preparation.
  const auto done =
      run_invoke(home.path(), "issue_invoice_cancellation",
             "{\"id\":\"" + draft.id + "\",\"expectedEventId\":\"" + *draft.versionEventId +
                 "\",\"expectedOriginalEventId\":\"" + *invoice.versionEventId +
                 "\",\"invoiceNumber\":\"ST-2026-1\",\"issueDate\":\"2026-08-21\",\"pdfBytes\":" +
                 byte_array("%PDF-1.7 cancellation") + "}");
  ASSERT_EQ(done.status, 0) << done.out;
  const Receipt cancellation = records::read_json<Receipt>(done.out).value();
  EXPECT_EQ(cancellation.status, "Abgelegt");
  // The number comes from this request, not from the cancelled invoice RE-2026-1.
  EXPECT_EQ(cancellation.originalFileName, "Cancellation_ST-2026-1.pdf");
  ASSERT_TRUE(cancellation.filedPath);
  EXPECT_TRUE(fs::exists(*cancellation.filedPath));
}

TEST(InvokePayment, a_receipt_saved_with_its_payment_refuses_a_later_save_that_saw_it_unpaid) {
  if (!fs::exists(fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-invoke"))
    GTEST_SKIP() << "moraven-invoke is not built";
  moraven::testing::TempDir home;
  // The list of expected payment versions is always empty, which claims that the caller has seen
  // no payment yet.
  auto save = [&](const Receipt& receipt, std::string_view date) {
    return run_invoke(home.path(), "save_receipt",
                  "{\"receipt\":" + records::write_json(receipt) +
                      ",\"archive\":false,\"payment\":{\"payment\":{\"date\":\"" + std::string(date) +
                      "\",\"full\":true},\"expectedVersions\":[]}}");
  };
  const auto first = save(testing_support::sample_expense(), "2026-08-20");
  ASSERT_EQ(first.status, 0) << first.err;
  // Keeps the current event id of the receipt, so the second save is stale in its view of the
  // payments and not in the receipt itself.
  Receipt saved = records::read_json<Receipt>(first.out).value();

  saved.notes = "paid by card";
  // The empty list was true for the first save but no longer is, because that save recorded a
  // payment.
  const auto stale = save(saved, "2026-08-21");
  EXPECT_NE(stale.status, 0);
  EXPECT_EQ(stale.err, "Die Zahlungen wurden inzwischen geändert. Bitte öffne sie erneut.");

  // Opens the database file directly to check what was stored, independent of what the commands
  // print.
  auto db = database::Connection::open(home.path() / "Documents" / "Moraven" / "moraven.sqlite3",
                                       database::OpenMode::read_write_create);
  ASSERT_TRUE(db) << db.error();
  auto statement = db->prepare("SELECT COUNT(*) FROM payment_events");
  ASSERT_TRUE(statement) << statement.error();
  ASSERT_TRUE(statement->step().value_or(false));
  // A count of 1 shows that the refused save left no second payment event. The fallback -1 makes a
  // failed read fail the test.
  EXPECT_EQ(statement->integer(0).value_or(-1), 1);
}

}  // namespace
}  // namespace moraven::receipts
