// The quote chain run with the built moraven-invoke, as the interface drives
// it: an issued quote is accepted, confirmed, billed in part, its
// confirmation cancelled, and a delivery note issued.
#include <gtest/gtest.h>

#include "quotes/test_support.hpp"
#include "testing/invoke.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::quotes {
namespace {

namespace fs = std::filesystem;
using moraven::testing::run_invoke;
using records::Receipt;
using receipts::testing_support::byte_array;
using test::QuoteCommands;

// A failed run is reported with its error output, and the empty receipt returned in its place lets
// the caller's next assertion stop the test.
Receipt reply_receipt(const moraven::testing::InvokeRun& run) {
  EXPECT_EQ(run.status, 0) << run.err;
  return records::read_json<Receipt>(run.out).value_or(Receipt{});
}

TEST(InvokeQuotes, a_quote_goes_through_its_chain) {
  // The program is a separate build target, so its absence skips the test instead of failing it.
  if (!fs::exists(moraven::testing::invoke_binary())) GTEST_SKIP() << "moraven-invoke is not built";
  moraven::testing::TempDir home;
  const fs::path& h = home.path();
  // Each command below is a separate run on this home directory, so what one step leaves for the
  // next has to be stored on disk.
  Receipt offered = sales_documents::test::quote();
  offered.invoiceNumber = "AN-2026-1";
  offered.status = "Zu prüfen";
  offered = reply_receipt(run_invoke(h, "save_generated_invoice",
                                     "{\"receipt\":" + records::write_json(offered) +
                                         ",\"pdfBytes\":" + byte_array("%PDF-1.7 quote") + "}"));
  // Has to stop the test on failure, because the following steps dereference the quote's version
  // id, which an empty receipt lacks.
  ASSERT_EQ(offered.status, "Abgelegt");

  // Sends the current version, so the missing decision is the only reason for the refusal.
  const auto undecided = run_invoke(h, "create_order_confirmation",
                                    "{\"quoteId\":" + QuoteCommands::text(offered.id) + ",\"expectedQuoteEventId\":" +
                                        QuoteCommands::text(*offered.versionEventId) + ",\"confirmation\":" +
                                        records::write_json(QuoteCommands::confirmation_for(offered)) +
                                        ",\"pdfBytes\":" + byte_array("%PDF-1.7 confirmation") + "}");
  EXPECT_NE(undecided.status, 0);
  EXPECT_EQ(undecided.err, "Bitte nimm das Angebot zuerst an.") << undecided.err;

  // Still uses the version id from issuing: the refused confirmation must not have changed the
  // quote.
  const Receipt accepted = reply_receipt(
      run_invoke(h, "record_quote_decision",
                 "{\"id\":" + QuoteCommands::text(offered.id) + ",\"expectedEventId\":" +
                     QuoteCommands::text(*offered.versionEventId) +
                     R"(,"decision":"accepted","decidedAt":"2026-09-01"})"));
  ASSERT_TRUE(accepted.invoiceData);
  EXPECT_EQ(records::write_json(*accepted.invoiceData->find("quoteDecision")), "\"accepted\"");

  Receipt confirmation = QuoteCommands::confirmation_for(accepted);
  // Confirms 6 of line a, so that the billing basis below can show whether it is taken from the
  // confirmation or from the quote.
  confirmation.invoiceData->as_object().set(
      "lines", records::parse_json(R"([{"id":"a","description":"Item a","quantity":6}])").value());
  // Net and gross fall by the same 10, which leaves the difference between them, the tax, as it
  // was.
  confirmation.netAmount -= 10;
  confirmation.grossAmount -= 10;
  const Receipt confirmed = reply_receipt(
      run_invoke(h, "create_order_confirmation",
                 "{\"quoteId\":" + QuoteCommands::text(accepted.id) + ",\"expectedQuoteEventId\":" +
                     QuoteCommands::text(*accepted.versionEventId) + ",\"confirmation\":" +
                     records::write_json(confirmation) + ",\"pdfBytes\":" + byte_array("%PDF-1.7 confirmation") +
                     "}"));
  // Without a language set to English the file name starts with the German word.
  EXPECT_EQ(confirmed.originalFileName, "Auftragsbestätigung_" + confirmation.invoiceNumber + ".pdf");

  const auto basis = run_invoke(h, "quote_billing_basis", "{\"quoteId\":" + QuoteCommands::text(accepted.id) + "}");
  EXPECT_EQ(basis.status, 0) << basis.err;
  // The source is the confirmation's id with its quantity of 6, not the quote, and nothing is
  // billed yet.
  EXPECT_EQ(basis.out, R"({"sourceId":")" + confirmed.id + R"(","lines":[{"id":"a","quantity":6.0,"billed":0.0}]})");

  // From here on the quote has no valid confirmation, so the refusal at the end can't come from
  // this one.
  const Receipt cancelled = reply_receipt(
      run_invoke(h, "cancel_order_confirmation",
                 "{\"id\":" + QuoteCommands::text(confirmed.id) + ",\"expectedEventId\":" +
                     QuoteCommands::text(*confirmed.versionEventId) +
                     R"(,"reason":"Kunde bestellt neu","cancelledAt":"2026-09-02"})"));
  EXPECT_EQ(records::write_json(*cancelled.invoiceData->find("confirmationCancelReason")), "\"Kunde bestellt neu\"");

  // Names the quote as its source and delivers 10, more than the 6 that were confirmed, which is
  // allowed because notes have no quantity limit.
  const Receipt note = reply_receipt(
      run_invoke(h, "create_delivery_note",
                 "{\"quoteId\":" + QuoteCommands::text(accepted.id) + ",\"note\":" +
                     records::write_json(QuoteCommands::delivery_note_of(accepted.id, test::lines({{"a", 10}}))) +
                     ",\"pdfBytes\":" + byte_array("%PDF-1.7 note") + "}"));
  EXPECT_EQ(note.status, "Abgelegt");

  // The delivery note binds the decision now.
  const auto binding = run_invoke(h, "record_quote_decision",
                                  "{\"id\":" + QuoteCommands::text(accepted.id) + ",\"expectedEventId\":" +
                                      QuoteCommands::text(*accepted.versionEventId) +
                                      R"(,"decision":"rejected","decidedAt":"2026-09-03"})");
  // The version sent is still the one from accepting. Getting the binding message, not the one
  // about a changed quote, shows that confirming, cancelling and delivering left the quote's own
  // version alone.
  EXPECT_NE(binding.status, 0);
  EXPECT_EQ(binding.err,
            "Die Entscheidung ist verbindlich: Es gibt bereits eine Auftragsbestätigung, einen Lieferschein oder "
            "berechnete Positionen.");
}

}  // namespace
}  // namespace moraven::quotes
