// The e-invoices the interface writes (kept as fixtures by the interface's
// tests) read back into the amounts of the documents they were written from.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "invoice_import/e_invoice.hpp"
#include "records/json_value.hpp"

namespace moraven::invoice_import {
namespace {

// Built from the source directory given at compile time, so the fixtures are found whatever
// directory the test runs in.
const std::string kFolder = std::string(MORAVEN_SOURCE_DIR) + "/src/invoice_import/fixtures/written/";

// The open is not checked: a missing file gives an empty text, and the caller has to notice it
// through its own parse.
std::string read_fixture(const std::string& name) {
  std::ifstream in(kFolder + name, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Half a cent of tolerance absorbs floating-point noise but not a wrong cent: 119.004 passes for
// 119.00, 119.01 does not. The ASSERT leaves only this helper, so the caller goes on with its next
// amount.
void expect_amount(const std::optional<double>& read, double expected, const std::string& what) {
  ASSERT_TRUE(read.has_value()) << what;
  EXPECT_LT(std::fabs(*read - expected), 0.005) << what << ": read " << *read << ", written " << expected;
}

TEST(WrittenEInvoices, every_document_the_interface_writes_reads_back_into_its_amounts_in_both_syntaxes) {
  records::Value amounts;
  std::string error;
  ASSERT_TRUE(records::parse_json_to(read_fixture("amounts.json"), amounts, error)) << error;
  ASSERT_TRUE(amounts.is_object());
  // Without a floor on the number of documents, an emptied amounts.json would let the loop below
  // pass with nothing compared.
  ASSERT_GE(amounts.as_object().size(), 10u);
  for (const auto& member : amounts.as_object()) {
    const records::Value& expected = member.value;
    for (const char* syntax : {"ubl", "cii"}) {
      const std::string file = member.key + "." + syntax + ".xml";
      auto read = parse_e_invoice(read_fixture(file), kSourceXrechnung);
      ASSERT_TRUE(read.has_value()) << file << ": " << read.error();
      // The lookups are dereferenced directly, so each entry of amounts.json must carry net, vat,
      // gross, payable and currency.
      expect_amount(read->net_amount, expected.find("net")->as_double(), file + " net");
      expect_amount(read->vat_amount, expected.find("vat")->as_double(), file + " VAT");
      expect_amount(read->gross_amount, expected.find("gross")->as_double(), file + " gross");
      expect_amount(read->payable_amount, expected.find("payable")->as_double(), file + " payable");
      EXPECT_EQ(read->currency, expected.find("currency")->as_string()) << file;
    }
  }
}

}  // namespace
}  // namespace moraven::invoice_import
