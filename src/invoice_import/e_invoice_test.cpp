/*
 * Runs whole documents through the parser and compares the outcome, either "read" or the
 * translated refusal. The samples are altered just enough to trigger one refusal each.
 */
#include "invoice_import/e_invoice.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "invoice_import/e_invoice_xml.hpp"
#include "invoice_import/test_e_invoices.hpp"

namespace moraven::invoice_import {
namespace {

using testing_support::kCiiInvoice;
using testing_support::kUblInvoice;
using testing_support::replaced;

using testing_support::outcome_of;

TEST(EInvoiceParsing, documents_refused_before_any_field_is_read) {
  std::string padded = kUblInvoice;
  // One byte over the limit; spaces after the root element are valid XML, so only the size can be
  // the reason.
  padded.resize(kMaxEInvoiceBytes + 1, ' ');
  const std::pair<std::string, std::string_view> cases[] = {
      {"<!DOCTYPE Invoice [<!ENTITY x \"y\">]>" + kUblInvoice.substr(kUblInvoice.find('\n') + 1),
       "core-receipts.eInvoiceDtd"},
      {kUblInvoice.substr(0, kUblInvoice.size() / 2), "core-receipts.eInvoiceMalformed"},
      {replaced(kCiiInvoice, {{"Papier &amp; Co", "Papier \xE4 Co"}}), "core-receipts.eInvoiceNotUtf8"},
      {padded, "core-receipts.eInvoiceTooLarge"},
      {"<html><body/></html>", "core-receipts.xmlUnsupported"},
  };
  for (const auto& [bytes, key] : cases) EXPECT_EQ(outcome_of(bytes), i18n::translate(key)) << key;
}

TEST(EInvoiceParsing, byte_order_marks_and_padding_up_to_the_limit_are_read) {
  std::string padded = "\xEF\xBB\xBF" + kCiiInvoice;
  // The three bytes of the mark count towards the limit, which this input meets exactly.
  padded.resize(kMaxEInvoiceBytes, ' ');
  EXPECT_EQ(outcome_of(padded), "read");
}

TEST(EInvoiceParsing, require_xrechnung_refuses_what_parse_accepts_with_the_bare_en16931_profile) {
  EXPECT_EQ(outcome_of(kCiiInvoice), "read");
  // The same bytes that parse above are refused here, so accepting a profile and requiring
  // XRechnung remain separate tests.
  EXPECT_EQ(require_xrechnung_xml(kCiiInvoice).error(), i18n::translate("core-receipts.noXrechnung"));
  EXPECT_TRUE(require_xrechnung_xml(kUblInvoice));
}

}  // namespace
}  // namespace moraven::invoice_import
