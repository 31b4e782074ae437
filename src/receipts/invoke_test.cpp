// An issued invoice is cancelled with the built moraven-invoke, as a user
// of the program would: prepare the cancellation, then issue it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "database/uuid.hpp"
#include "receipts/test_support.hpp"
#include "receipts/validation.hpp"
#include "testing/shell.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::receipts {
namespace {

namespace fs = std::filesystem;
using moraven::testing::shell_quoted;
using testing_support::byte_array;

struct Run {
  int status = -1;
  std::string out;  // the reply's line
};

Run invoke(const fs::path& home, const std::string& name, const std::string& json) {
  const std::string binary = std::string(MORAVEN_BINARY_DIR) + "/src/startup/moraven-invoke";
  const fs::path out = home / "out";
  const std::string command =
      "cd " + shell_quoted(home.string()) +
      " && env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME=" + shell_quoted(home.string()) +
      " " + shell_quoted(binary) + " " + shell_quoted(name) + " " + shell_quoted(json) + " >" +
      shell_quoted(out.string()) + " 2>/dev/null </dev/null";
  Run run;
  const int raw = std::system(command.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream in(out);
  std::getline(in, run.out);
  return run;
}

TEST(InvokeCancellation, an_issued_invoice_is_cancelled_by_preparing_and_issuing) {
  if (!fs::exists(fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-invoke"))
    GTEST_SKIP() << "moraven-invoke is not built";
  moraven::testing::TempDir home;
  Receipt invoice = testing_support::sample_expense();
  invoice.kind = "income";
  invoice.deductibleVatAmount = 0;
  invoice.category = "Dienstleistung";
  invoice.invoiceNumber = "RE-2026-1";
  invoice.invoiceData = records::parse_json(R"({"language":"en"})").value();
  const auto issued = invoke(home.path(), "save_generated_invoice",
                             "{\"receipt\":" + records::write_json(invoice) +
                                 ",\"pdfBytes\":" + byte_array("%PDF-1.7 invoice") + "}");
  ASSERT_EQ(issued.status, 0) << issued.out;
  invoice = records::read_json<Receipt>(issued.out).value();

  const auto prepared =
      invoke(home.path(), "prepare_invoice_cancellation",
             "{\"originalId\":\"" + invoice.id + "\",\"expectedOriginalEventId\":\"" +
                 *invoice.versionEventId + "\",\"issueDate\":\"2026-08-20\",\"reason\":\"Wrong address\"}");
  ASSERT_EQ(prepared.status, 0) << prepared.out;
  const Receipt draft = records::read_json<Receipt>(prepared.out).value();
  EXPECT_EQ(draft.id, cancellation_receipt_id(invoice.id));

  const auto done =
      invoke(home.path(), "issue_invoice_cancellation",
             "{\"id\":\"" + draft.id + "\",\"expectedEventId\":\"" + *draft.versionEventId +
                 "\",\"expectedOriginalEventId\":\"" + *invoice.versionEventId +
                 "\",\"invoiceNumber\":\"ST-2026-1\",\"issueDate\":\"2026-08-21\",\"pdfBytes\":" +
                 byte_array("%PDF-1.7 cancellation") + "}");
  ASSERT_EQ(done.status, 0) << done.out;
  const Receipt cancellation = records::read_json<Receipt>(done.out).value();
  EXPECT_EQ(cancellation.status, "Abgelegt");
  EXPECT_EQ(cancellation.originalFileName, "Cancellation_ST-2026-1.pdf");
  ASSERT_TRUE(cancellation.filedPath);
  EXPECT_TRUE(fs::exists(*cancellation.filedPath));
}

}  // namespace
}  // namespace moraven::receipts
