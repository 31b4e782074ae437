// A statement file imported with the built moraven-invoke, as a user of the
// program would: its lines are listed, the invoice they pay is proposed and
// confirmed, and the overview shows the account's balance.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>

#include "records/json.hpp"
#include "testing/shell.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::bank {
namespace {

namespace fs = std::filesystem;
using moraven::testing::shell_quoted;

// The environment variable wins over the path compiled in under the same name, so a built test can
// be pointed at another build directory.
fs::path invoke_binary() {
  const char* dir = std::getenv("MORAVEN_BINARY_DIR");
  return fs::path(dir != nullptr ? dir : MORAVEN_BINARY_DIR) / "src/startup/moraven-invoke";
}

// The reply line of one call, or the refusal prefixed with "refused: ".
std::string invoke(const fs::path& home, const std::string& name, const std::string& json,
                   const std::optional<fs::path>& granted = std::nullopt) {
  const fs::path out = home / "out";
  // HOME is the temporary directory and the XDG variables are unset, so a program that follows
  // them keeps its files there and not with the real user's. Each call is a new process; what it
  // sees of an earlier call has to have been stored.
  std::string command = "cd " + shell_quoted(home.string()) + " && env -u XDG_CONFIG_HOME -u XDG_DATA_HOME " +
                        "-u XDG_CACHE_HOME HOME=" + shell_quoted(home.string()) + " " +
                        shell_quoted(invoke_binary().string());
  if (granted) command += " --grant " + shell_quoted(granted->string());
  // Standard input is empty, so a read ends at once instead of blocking the test. Output and
  // errors go to separate files, which the next call overwrites.
  command += " " + shell_quoted(name) + " " + shell_quoted(json) + " >" + shell_quoted(out.string()) +
             " 2>" + shell_quoted((home / "err").string()) + " </dev/null";
  const int raw = std::system(command.c_str());
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);
  // Success needs a normal exit with status 0; death by a signal counts as a refusal as well.
  if (WIFEXITED(raw) && WEXITSTATUS(raw) == 0) return line;
  std::ifstream err(home / "err");
  std::string refusal;
  // Keeps the last line of the error output. With no output the result is just the prefix, which
  // the starts_with checks still catch.
  for (std::string l; std::getline(err, l);) refusal = l;
  return "refused: " + refusal;
}

// EXPECT does not stop the test, so text that is not JSON, such as a refusal, is reported and a
// default value is returned.
records::Value value(const std::string& text) {
  auto parsed = records::parse_json(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(records::Value());
}

TEST(InvokeStatementImport, a_statement_file_shows_its_lines_their_match_and_the_balance) {
  if (!fs::exists(invoke_binary())) GTEST_SKIP() << "moraven-invoke is not built";
  moraven::testing::TempDir home;
  // The stated balance of 50000 cents is for the day before the start date, so both imported lines
  // come on top of it.
  const auto account = value(invoke(home.path(), "save_bank_account",
                                    R"({"account":{"name":"Giro","iban":"DE89370400440532013000",)"
                                    R"("startDate":"2025-01-01","statedBalance":{"date":"2024-12-31","cents":50000}}})"));
  const std::string account_id = account.find("id")->as_string();
  const std::string receipt_id = "7d444840-9dc0-41d1-b245-5ffdce74fad2";
  // The invoice is 1000 net plus 19 % VAT of 190, so 1190 gross: the amount that the first
  // statement line below pays under the same invoice number.
  ASSERT_FALSE(invoke(home.path(), "save_receipt",
                      fmt::format(R"({{"receipt":{{"id":"{}","kind":"income","vendor":"Kunde AG",)"
                                  R"("invoiceDate":"2025-02-20","invoiceNumber":"RE 2025-00421","netAmount":1000,)"
                                  R"("vatRate":19,"vatAmount":190,"deductibleVatAmount":0,"taxCase":"standard",)"
                                  R"("grossAmount":1190,"currency":"EUR","category":"Dienstleistung",)"
                                  R"("status":"Zu prüfen","notes":"","createdAt":"2025-02-20T10:00:00+00:00"}},)"
                                  R"("archive":false}})",
                                  receipt_id))
                   .starts_with("refused"));

  const fs::path file = home.path() / "umsaetze.csv";
  std::ofstream(file) << "Buchungstag;Valutadatum;Buchungstext;Verwendungszweck;Beguenstigter/Zahlungspflichtiger;"
                         "Kontonummer/IBAN;Betrag;Waehrung\r\n"
                         "03.03.2025;03.03.2025;GUTSCHRIFT;RE 2025-00421;Kunde AG;DE02120300000000202051;"
                         "1.190,00;EUR\r\n"
                         "04.03.2025;04.03.2025;KARTE;Kaffee;Cafe;;-3,50;EUR\r\n";
  // write_json quotes and escapes the path for the JSON argument. The same file is named with
  // --grant for this call; the other calls grant nothing.
  const std::string args = fmt::format(R"({{"path":{},"accountId":"{}"}})", records::write_json(file.string()), account_id);
  EXPECT_EQ(invoke(home.path(), "import_bank_file", args, file),
            R"({"added":2,"known":0,"beforeStart":0,"skippedPending":0,"skippedForeign":0})");

  const auto lines = value(invoke(home.path(), "bank_lines", R"({"request":{"page":0,"pageSize":50}})"));
  ASSERT_EQ(lines.find("totalItems")->as_unsigned(), 2u);
  const auto review = value(invoke(home.path(), "bank_review", fmt::format(R"({{"accountId":"{}"}})", account_id)));
  const auto& proposed = review.find("lines")->as_array().at(0);
  EXPECT_EQ(proposed.find("state")->find("kind")->as_string(), "proposed");
  EXPECT_EQ(proposed.find("state")->find("payments")->as_array().at(0).find("receiptId")->as_string(), receipt_id);

  // The line has no decision yet, so its empty expectedVersions list matches. The 119000 cents
  // cover the whole line, as the parts have to add up to it.
  const std::string confirmed = invoke(
      home.path(), "confirm_bank_lines",
      fmt::format(R"({{"confirmations":[{{"lineId":"{}","expectedVersions":[],"parts":[{{"kind":"pay",)"
                  R"("amountCents":119000,"receiptId":"{}","expectedVersions":[]}}]}}]}})",
                  proposed.find("lineId")->as_string(), receipt_id));
  EXPECT_FALSE(confirmed.starts_with("refused")) << confirmed;

  const auto overview = value(invoke(home.path(), "bank_overview", "{}"));
  const auto& giro = overview.find("accounts")->as_array().at(0);
  // 50000 stated, plus 119000 from the invoice, minus 350 for the coffee, gives 168650 cents as of
  // the later line's date.
  EXPECT_EQ(records::write_value(*giro.find("balances")->find("balance")), R"({"cents":168650,"date":"2025-03-04"})");
  EXPECT_EQ(giro.find("counts")->find("assigned")->as_unsigned(), 1u);
  // The coffee line was imported but not confirmed, so it stays open.
  EXPECT_EQ(giro.find("counts")->find("open")->as_unsigned(), 1u);
}

}  // namespace
}  // namespace moraven::bank
