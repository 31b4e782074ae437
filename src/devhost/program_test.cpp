// The real moraven-devhost with the real interface in Debian's chromium.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/payload_bytes.hpp"
#include "fints/test_support.hpp"
#include "imap/test_server.hpp"
#include "records/json_value.hpp"
#include "smtp/test_server.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::devhost {
namespace {

namespace fs = std::filesystem;

// Reads the command's standard output to its end and then waits for the command in pclose. The
// number added behind the output is the raw wait status, so an exit code of 1 reads as 256. It is
// added only when it is not 0: an empty result means either that the pipe could not be opened or
// that the command succeeded without printing.
std::string run_and_read(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char chunk[4096];
  while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, got);
  int status = pclose(pipe);
  if (status != 0) output += fmt::format("\n(exit status {})", status);
  return output;
}

// The developer host running on a home folder of its own, until stopped.
class RunningHost {
 public:
  // Prepares the home, starts the program and waits for its first line of output, so a constructed
  // object already has its address. A failed pipe, fork or exec is not thrown: address_ then stays
  // empty, and the callers look at how the address begins before they use it.
  RunningHost(const fs::path& program, const fs::path& home, std::vector<std::string> extra = {}) {
    // The page checks for updates at start; the check stays on this machine.
    fs::create_directories(home / ".config" / "moraven");
    // The unnamed stream is closed at the end of this statement, so the content is written out
    // before the fork below and the program finds it complete.
    std::ofstream(home / ".config" / "moraven" / "update-feed.json") << R"({"feed":"http://127.0.0.1:9/latest.json"})";
    // The file dialogs answer inside a folder of the home.
    const fs::path dialogs = home / "dialogs";
    fs::create_directories(dialogs);
    int out[2];
    // On failure child_ is still -1 and address_ empty, so stop() and the destructor have nothing
    // to do.
    if (pipe(out) != 0) return;
    // fork answers 0 in the child, the process id in the parent and -1 on failure. In the last
    // case the parent closes the one write end below, reads the end of the pipe at once and is
    // left with an empty address.
    child_ = fork();
    if (child_ == 0) {
      // From here on the child's standard output is the pipe. Both original descriptors are then
      // closed, so the program inherits just this copy; its error output still goes where the
      // test's own goes.
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      setenv("HOME", home.c_str(), 1);
      // Where these are set they take precedence over the default folders below HOME, so the
      // values of whoever runs the tests would lead the program out of the temporary home.
      for (const char* name :
           {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DOCUMENTS_DIR"})
        unsetenv(name);
      // Matters for a build with AddressSanitizer only: a leak reported at exit would turn the
      // exit status nonzero, and the first test expects 0.
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      // arguments owns the characters and argv only points into them, so argv is filled after the
      // last insert; a vector that grew later could leave the pointers dangling. The caller's
      // extras stand behind the dialog folder, and execv needs the closing null pointer to find
      // the end of the list.
      std::vector<std::string> arguments{program.string(), "--dialog-folder", dialogs.string()};
      arguments.insert(arguments.end(), extra.begin(), extra.end());
      std::vector<char*> argv;
      for (auto& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      // Reached only when execv failed. _exit rather than exit keeps this copy of the test process
      // from running exit handlers and flushing buffered test output a second time. The parent
      // sees the pipe end without a line, and stop() then gives 32512, which is 127 times 256.
      _exit(127);
    }
    // The parent has to give up its write end. The loop below stops at a newline or when the last
    // writer is gone; with a writer still open here, a child that died before printing a line
    // would leave the read waiting forever.
    close(out[1]);
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') address_.push_back(c);
    close(out[0]);
  }
  // A copy would hold the same process id, and both destructors would signal and wait for it.
  RunningHost(const RunningHost&) = delete;
  RunningHost& operator=(const RunningHost&) = delete;
  // Ends the process also when a failed ASSERT leaves the test early. After an explicit stop()
  // this does nothing.
  ~RunningHost() { (void)stop(); }

  const std::string& address() const { return address_; }

  // Asks the process to end and blocks until it has. The result is the raw wait status, to be
  // taken apart with WIFEXITED and WEXITSTATUS; it is -1 when there was no process or an earlier
  // call already stopped it. The check at the top also matters for kill itself, where 0 and -1
  // would address whole groups of processes instead of one child.
  int stop() {
    if (child_ <= 0) return -1;
    kill(child_, SIGTERM);
    int status = 0;
    waitpid(child_, &status, 0);
    // Once waited for, the id may be given to another process, so it is forgotten here and a
    // second call cannot signal a stranger.
    child_ = -1;
    return status;
  }

 private:
  // Above 0 while there is a process to stop and wait for, otherwise -1.
  pid_t child_ = -1;
  // The first output line without its newline, query with the token included. Empty when the
  // program ended before it printed anything.
  std::string address_;
};

// Answers the first thing that is missing, as text for the skip message, or an empty string when
// all is there. Callers turn a text into a skipped test, so a machine without the browser reports
// no failure. The tools are looked for at fixed paths; one installed elsewhere counts as missing.
std::string missing_tool(const fs::path& program) {
  if (!fs::exists(program)) return "moraven-devhost is not built: " + program.string();
  if (!fs::exists("/usr/bin/chromium")) return "chromium is not installed (/usr/bin/chromium)";
  if (!fs::exists("/usr/bin/node")) return "node is not installed";
  if (!fs::exists(fs::path(MORAVEN_SOURCE_DIR) / "ui/node_modules/playwright-core"))
    return "playwright-core is not installed in ui/node_modules (npm ci in ui/)";
  return {};
}

// Lies in the build folder and not in a test's temporary home, so the screenshots can still be
// looked at after the run. It is created on each call, which does nothing when it is already
// there.
fs::path output_folder() {
  fs::path folder = fs::path(MORAVEN_BINARY_DIR) / "src/devhost/test-output";
  fs::create_directories(folder);
  return folder;
}

// Finds the last place where an object opens with the given key and parses from there to the end
// of the output. The script must therefore write that key first and without spaces, and no object
// nested in the line may open with the same key, because the search from the end would stop there.
// A null value comes back when nothing is found or the parser refuses the text, which is why
// callers check is_object() first.
records::Value last_json_line(const std::string& output, std::string_view first_key) {
  records::Value result;
  // The doubled brace is how fmt writes a single one: for "steps" the text searched for is
  // {"steps".
  auto at = output.rfind(fmt::format("{{\"{}\"", first_key));
  if (at == std::string::npos) return result;
  std::string error;
  if (!records::parse_json_to(output.substr(at), result, error)) return records::Value();
  return result;
}

// Runs a flow script against a developer host on a fresh home (the script's
// third argument); its last JSON line and all it printed.
struct FlowRun {
  // Not an object when the script left no readable line; the tests assert that before they look up
  // a field.
  records::Value result;
  // Error output is mixed in, and a nonzero exit status stands at the end, so a failed expectation
  // can show the whole story.
  std::string output;
};

// The host's extra arguments and the script's fourth come from the caller.
FlowRun run_flow(const fs::path& program, std::string_view script, int seconds, std::vector<std::string> host_arguments = {},
                 const std::string& script_argument = "") {
  // Declared before the host on purpose: destruction runs in reverse order, so on each way out the
  // process is stopped before its home folder is given up.
  testing::TempDir home;
  RunningHost host(program, home.path(), std::move(host_arguments));
  // Without a usable address the script is not started. The output then holds what the host
  // printed and its wait status: a program that could not be executed gives an empty address
  // followed by 32512. The null result makes the caller's is_object() check fail and print this
  // text.
  if (!host.address().starts_with("http://127.0.0.1:")) return {records::Value(), host.address() + " " + std::to_string(host.stop())};
  const fs::path path = fs::path(MORAVEN_SOURCE_DIR) / "src/devhost" / script;
  // The single quotes keep the shell from treating characters such as the ? before the token as a
  // pattern, so none of the values may contain a single quote itself. An empty last argument still
  // arrives as an argument of its own, which keeps the positions fixed. A script that runs past
  // its seconds is ended by timeout with code 124, which shows up as exit status 31744.
  std::string output = run_and_read(fmt::format("timeout {} node '{}' '{}' '{}' '{}' '{}' 2>&1", seconds, path.string(),
                                                host.address(), output_folder().string(), home.path().string(), script_argument));
  host.stop();
  // Braces evaluate their parts from left to right, so the JSON line is read from output before
  // output is moved away. The order of the two members in FlowRun has to stay as it is for this to
  // hold.
  return {last_json_line(output, "steps"), std::move(output)};
}

// A mail from a supplier with a small PDF invoice attached.
std::string supplier_invoice_mail() {
  // The PDF is put together by hand, because its cross-reference table needs the byte position of
  // each object. These first nine bytes put object 1 at offset 9.
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (const std::string object : {"1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n",
                                   "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"}) {
    // Taken before the object is appended, so it is the position of the object's first byte: 9 for
    // the first, and 58 for the second, since the first is 49 bytes long.
    offsets.push_back(pdf.size());
    pdf += object;
  }
  // The table begins where the objects end, here at byte 110; the same number is written behind
  // startxref, where a reader looks for it.
  const std::size_t table = pdf.size();
  // The table covers three objects: number 0, which is the head of the free list, and the two
  // above. An entry must be exactly 20 bytes long, and the space before the newline is part of
  // that.
  pdf += "xref\n0 3\n0000000000 65535 f \n";
  // Pads to ten digits, so offset 9 becomes 0000000009. Offsets are listed in object order, which
  // is the order in which they were collected.
  for (std::size_t offset : offsets) pdf += fmt::format("{:010} 00000 n \n", offset);
  pdf += fmt::format("trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", table);
  // The offsets count the PDF's bare newlines as one byte each, while the mail around it uses
  // CRLF. Base64 carries the bytes through unchanged, so the table still fits after the attachment
  // is decoded.
  const std::string encoded = app::encode_base64(std::span(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()));
  // The empty line after each group of headers starts the content it describes, and the last
  // boundary has two more dashes to close the message. The mail test looks for this sender,
  // subject and attachment name in its "logged" step, so a change here has to be made there as
  // well.
  return "From: Druckerei Lindner <rechnung@druckerei-lindner.example>\r\nTo: anna@weber-grafik.example\r\n"
         "Subject: Rechnung Druckerei\r\nMessage-ID: <lindner-2026-1@druckerei-lindner.example>\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"grenze\"\r\n\r\n"
         "--grenze\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nGuten Tag, anbei unsere Rechnung.\r\n"
         "--grenze\r\nContent-Type: application/pdf; name=\"Rechnung-2026-1.pdf\"\r\n"
         "Content-Disposition: attachment; filename=\"Rechnung-2026-1.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         encoded + "\r\n--grenze--\r\n";
}

// Runs the host by hand instead of through run_flow, because it needs the exit status from stop().
// This is the one test that requires the host to end by itself with 0 after SIGTERM; the others
// stop it without looking at the result.
TEST(DevHostProgram, serves_the_real_interface_to_a_real_browser_until_it_is_stopped) {
  fs::path program = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-devhost";
  fs::path script = fs::path(MORAVEN_SOURCE_DIR) / "src/devhost/browser_check.mjs";
  // GTEST_SKIP leaves the test at once, so nothing is started when a tool is missing.
  if (auto missing = missing_tool(program); !missing.empty()) GTEST_SKIP() << missing;

  testing::TempDir home;
  RunningHost host(program, home.path());
  // The message after << is only evaluated when the assertion fails. While it holds, stop() is not
  // called here and the host keeps running for the script.
  ASSERT_TRUE(host.address().starts_with("http://127.0.0.1:")) << host.address() << " " << host.stop();
  EXPECT_NE(host.address().find("?token="), std::string::npos);

  fs::path shot = output_folder() / "devhost-interface.png";
  std::string output = run_and_read(
      fmt::format("timeout 90 node '{}' '{}' interface '{}' 2>&1", script.string(), host.address(), shot.string()));
  int status = host.stop();
  // Both parts are needed: a process killed by the signal gives status 15, for which WIFEXITED is
  // false, while one that handled the signal and returned normally gives 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // This script's last line opens with "text" rather than "steps". The assertion below has to come
  // before the lookups, which dereference what find() returns.
  records::Value result = last_json_line(output, "text");
  ASSERT_TRUE(result.is_object()) << output;
  // The page rendered its first screen from the real backend's answers, and
  // the same request without the token was refused.
  EXPECT_FALSE(result.find("text")->as_string().empty()) << output;
  EXPECT_EQ(result.find("refused")->as_unsigned(), 403u) << output;
  EXPECT_TRUE(result.find("failures")->as_array().empty()) << output;
  EXPECT_TRUE(fs::exists(shot));
}

// Three starts share one home, so each phase meets what the earlier ones left on disk: the first
// sets up the workspace, the second opens it again, and the third has to find it without the
// configuration folder. A failed ASSERT ends the whole test and not just the phase, as the later
// phases build on the earlier ones.
TEST(DevHostProgram, a_first_start_in_the_browser_sets_up_a_workspace_that_the_next_start_opens_again) {
  fs::path program = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-devhost";
  fs::path script = fs::path(MORAVEN_SOURCE_DIR) / "src/devhost/first_start_check.mjs";
  if (auto missing = missing_tool(program); !missing.empty()) GTEST_SKIP() << missing;

  testing::TempDir home;
  for (const char* phase : {"first", "again", "choice"}) {
    // Before the last phase this computer forgets everything but the
    // workspace in the documents folder, as after a new installation.
    if (std::string_view(phase) == "choice") fs::remove_all(home.path() / ".config");
    // A new host for each phase. Its constructor writes the update feed file again, which is
    // needed in the last phase, where the removal above has just deleted it together with the rest
    // of .config.
    RunningHost host(program, home.path());
    ASSERT_TRUE(host.address().starts_with("http://127.0.0.1:")) << phase << ": " << host.address();
    // The arguments differ from those of run_flow: the address, the phase and the folder for
    // screenshots, without the home.
    std::string output = run_and_read(fmt::format("timeout 150 node '{}' '{}' {} '{}' 2>&1", script.string(),
                                                  host.address(), phase, output_folder().string()));
    // The process must be gone before the next phase removes files in this home or starts another
    // host on it.
    host.stop();
    records::Value result = last_json_line(output, "steps");
    ASSERT_TRUE(result.is_object()) << phase << ": " << output;
    EXPECT_TRUE(result.find("failures")->as_array().empty()) << phase << ": " << output;
    // The same business name has to appear in all three phases, which shows that the later starts
    // opened the workspace made in the first and not an empty one.
    EXPECT_NE(result.find("text")->as_string().find("Lena Brandt Design"), std::string::npos) << phase << ": " << output;
  }
  // One picture from each phase, checked after the loop because all three exist only then.
  EXPECT_TRUE(fs::exists(output_folder() / "first-start-7-inbox.png"));
  EXPECT_TRUE(fs::exists(output_folder() / "second-start-settings.png"));
  EXPECT_TRUE(fs::exists(output_folder() / "first-start-8-reopened.png"));
}

// One script run covers the whole life of a receipt, from dropping to restoring from the trash.
// The checks below look at three kinds of source in turn, a PDF with text, a photo and an XML
// invoice, and then at the list and the trash.
TEST(DevHostProgram, reads_dropped_receipts_files_them_lists_trashes_one_and_restores_it_from_the_trash_in_a_real_browser) {
  fs::path program = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-devhost";
  if (auto missing = missing_tool(program); !missing.empty()) GTEST_SKIP() << missing;
  if (!fs::exists("/usr/bin/pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed (poppler-utils)";

  auto [result, output] = run_flow(program, "receipts_flow.mjs", 400);
  ASSERT_TRUE(result.is_object()) << output;
  EXPECT_TRUE(result.find("failures")->as_array().empty()) << output;
  // Cuts off the script's other messages, so that the searches see the final line alone. The
  // assertion on result must come first: it proves that the marker is there, and without it rfind
  // would give npos and substr would throw. The searches run on the raw JSON text, so the order of
  // keys and the absence of spaces count as much as the values.
  std::string steps = output.substr(output.rfind("{\"steps\""));
  // The text PDF: every field read, with its spots marked on the preview.
  EXPECT_NE(steps.find(R"("vendor":"Nordlicht Bürotechnik GmbH","number":"NB-2025-0417","date":"2025-03-14","due":"2025-03-28","gross":"119,00")"),
            std::string::npos) << steps;
  EXPECT_NE(steps.find(R"("marks":["vendor","invoiceDate","invoiceNumber","grossAmount","dueDate"])"), std::string::npos) << steps;
  // The photo went through the bundled recognition and gave the total and VAT.
  EXPECT_NE(steps.find(R"({"name":"pdf filed","value":["supplier: Nordlicht Bürotechnik GmbH"]})"), std::string::npos) << steps;
  // The text stops after the vendor without closing the object, so further fields may follow. The
  // total is checked separately below, where 119,00 gross goes with 100,00 net at 19 % tax.
  EXPECT_NE(steps.find(R"("name":"photo read","value":{"vendor":"Nordlicht Bürotechnik GmbH")"), std::string::npos) << steps;
  EXPECT_NE(steps.find(R"("gross":"119,00","net":"100,00)"), std::string::npos) << steps;
  // The XRechnung: its own data, no preview.
  EXPECT_NE(steps.find(R"("name":"xml read","value":{"vendor":"Webstube Hosting)"), std::string::npos) << steps;
  EXPECT_NE(steps.find(R"("name":"list search","value":["Webstube)"), std::string::npos) << steps;
  // 25 rows on the first page and 4 on the second make 29 entries in the list. The text ends after
  // the 4, leaving the rest of the second page's data open.
  EXPECT_NE(steps.find(R"("name":"list paged","value":{"first":{"rows":25,"page":"Seite 1 von 2"},"second":{"rows":4)"),
            std::string::npos) << steps;
  EXPECT_NE(steps.find(R"("name":"trashed","value":true)"), std::string::npos) << steps;
  EXPECT_NE(steps.find(R"({"name":"trash preview","value":"webstube-xrechnung.xml Das Original liegt in der Ablage."})"),
            std::string::npos) << steps;
  // The restored receipt is the XML one that was in the trash preview above, so both texts have to
  // change together if that file does.
  EXPECT_NE(steps.find(R"({"name":"restored","value":["Webstube Hosting GmbH"]})"), std::string::npos) << steps;
}

// Follows one bill of 119,00 € through two bookings. Paying 100,00 € leaves 19,00 € open, a higher
// amount is refused, and writing off the 19,00 € closes the bill.
TEST(DevHostProgram, records_a_part_payment_and_writes_the_rest_off_in_the_payment_dialog_of_a_real_browser) {
  fs::path program = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-devhost";
  if (auto missing = missing_tool(program); !missing.empty()) GTEST_SKIP() << missing;

  // Needed beyond the common tools, because the script reads the payment code back from the
  // picture as a banking app would.
  if (!fs::exists("/usr/bin/zbarimg")) GTEST_SKIP() << "zbarimg is not installed (zbar-tools)";

  auto [result, output] = run_flow(program, "payments_flow.mjs", 200);
  ASSERT_TRUE(result.is_object()) << output;
  EXPECT_TRUE(result.find("failures")->as_array().empty()) << output;
  std::string steps = output.substr(output.rfind("{\"steps\""));
  // Each text is searched for on its own, so the list proves that a step happened and not in which
  // order. The page shows euros while the stored values are cents: 119,00 € is 11900. The
  // write-off is stored as kind "discount" and counts towards the paid sum. The scanned code holds
  // the IBAN without the spaces that the page shows.
  for (std::string_view expected : {
           R"({"name":"opened","value":"Rechnungsbetrag 119,00 € Bezahlt 0,00 € Offen 119,00 €"})",
           R"({"name":"girocode","value":{"iban":"IBAN: DE02 1203 0000 0000 2020 51","reference":"Verwendungszweck: DH-881"}})",
           R"({"name":"scanned","value":["BCD","002","1","SCT","","Druckerei Hansen","DE02120300000000202051","EUR119.00","","","DH-881"]})",
           R"({"name":"part payment","value":"Rechnungsbetrag 119,00 € Bezahlt 100,00 € Offen 19,00 €"})",
           R"({"name":"refused","value":"Der Betrag ist höher als der offene Betrag."})",
           R"({"name":"written off","value":"Rechnungsbetrag 119,00 € Bezahlt 119,00 € Offen 0,00 €"})",
           R"({"name":"task gone","value":true})",
           R"({"name":"stored","value":{"paid":11900,"remaining":0,"kinds":["payment","discount"]}})",
           R"({"name":"reopened","value":"Rechnungsbetrag 119,00 € Bezahlt 119,00 € Offen 0,00 €"})"})
    EXPECT_NE(steps.find(expected), std::string::npos) << expected << "\n" << steps;
}

// Covers two ways of settling a bill that are not a plain payment: a loan that pays it at once and
// is then repaid in instalments, and an amount in dollars converted by a rate entered by hand.
TEST(DevHostProgram, finances_a_bill_with_a_rate_plan_and_pays_a_dollar_bill_at_a_typed_rate_in_a_real_browser) {
  fs::path program = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-devhost";
  if (auto missing = missing_tool(program); !missing.empty()) GTEST_SKIP() << missing;

  auto [result, output] = run_flow(program, "financing_flow.mjs", 200);
  ASSERT_TRUE(result.is_object()) << output;
  EXPECT_TRUE(result.find("failures")->as_array().empty()) << output;
  std::string steps = output.substr(output.rfind("{\"steps\""));
  // The loan figures hang together: 1.190,00 € plus 70,00 € interest is 1.260,00 €, which over 12
  // months gives 105,00 €. Two instalments repaid are 210,00 € and leave 1.050,00 €. The bill
  // counts as fully paid from the start, since the lender is owed from then on. For the dollar
  // bill, 10000 cents at 1,19 USD per euro come to 119,00 USD.
  for (std::string_view expected : {
           R"({"name":"monthly","value":"105,00"})",
           R"({"name":"financed","value":"Rechnungsbetrag 1.190,00 € Bezahlt 1.190,00 € Offen 0,00 €"})",
           R"({"name":"contract","value":"Vertrag: 12 Monate, 1.260,00 € insgesamt, davon 70,00 € Zinsen"})",
           R"({"name":"rows","value":12})",
           R"({"name":"confirmed","value":"Noch zurückzuzahlen 1.050,00 € 210,00 € zurückgezahlt · 2 von 12 Raten bezahlt"})",
           R"({"name":"rate starts","value":"105,00"})",
           R"({"name":"refused","value":"Die Zinsen dürfen nicht negativ sein und müssen unter dem Ratenbetrag liegen."})",
           R"("lender":"Autobank Nord","terms":{"totalRepaymentCents":126000,"termMonths":12},"kinds":["financing","repayment","repayment","repayment"],"special":[20000])",
           R"({"name":"quote failed","value":"Kein EZB-Kurs verfügbar. Gib den Betrag in Euro selbst ein."})",
           R"({"name":"manual rate","value":"Eigener Kurs · 1 EUR = 1,19 USD"})",
           R"("eur":10000,"rate":{"source":"manual")",
           R"("foreignUnitsPerEur":1.19)"})
    EXPECT_NE(steps.find(expected), std::string::npos) << expected << "\n" << steps;
}

// Works through what can happen to an outgoing invoice, starting with the customer it is written
// for. It gets a little more time than the shorter flows, because several documents are issued one
// after another.
TEST(DevHostProgram, writes_issues_cancels_removes_and_credits_invoices_for_a_new_customer_in_a_real_browser) {
  fs::path program = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-devhost";
  if (auto missing = missing_tool(program); !missing.empty()) GTEST_SKIP() << missing;

  auto [result, output] = run_flow(program, "sales_flow.mjs", 240);
  ASSERT_TRUE(result.is_object()) << output;
  EXPECT_TRUE(result.find("failures")->as_array().empty()) << output;
  std::string steps = output.substr(output.rfind("{\"steps\""));
  // The two tax rates are rounded separately: 19 % of 850,00 € is 161,50 €, 7 % of 49,80 € is
  // 3,486 and becomes 3,49 €, and with 899,80 € net the total is 1.064,79 €. Texts are split where
  // a number or date stands that changes from run to run. The draft count uses the R"x( form
  // because its text contains a closing bracket followed by a quote, which would end a plain raw
  // string too early.
  for (std::string_view expected : {
           R"({"name":"profile stored","value":200})",
           R"({"name":"customer saved","value":"Nordlicht Media GmbH NM Nordlicht Media GmbH Kunde Domstraße 3, 50668 Köln · buchhaltung@nordlicht.example 0,00 € netto · insgesamt 0,00 €"})",
           R"({"name":"totals","value":"Nettosumme 899,80 € Umsatzsteuer 19 % auf 850,00 € 161,50 € Umsatzsteuer 7 % auf 49,80 € 3,49 € Gesamtbetrag 1.064,79 €"})",
           R"({"name":"status","value":"Bereit zum Ausstellen · danach unveränderlich"})",
           R"({"name":"preview pages","value":1})",
           R"({"name":"issued","value":"Rechnung als E-Rechnung ausgestellt."})",
           R"({"name":"stored","value":{"number":true,"gross":1064.79,"original":true}})",
           R"({"name":"number taken","value":{"status":400,"text":"Die Nummer )",
           R"( ist bereits vergeben (an „Nordlicht Media GmbH“). Bitte wähle eine andere."}})",
           R"({"name":"cancelled","value":"Stornorechnung als E-Rechnung ausgestellt."})",
           R"(Storniert -1.064,79 €)",
           R"(Storniert 1.064,79 €)",
           R"({"name":"more actions","value":["XRechnung XML","Als neuen Entwurf übernehmen","Rechnung korrigieren","Gutschrift erstellen","Rechnung stornieren","Testrechnung entfernen"]})",
           R"({"name":"filtered","value":["Storniert","Storniert"]})",
           R"({"name":"wrong number","value":true})",
           R"({"name":"removed","value":"Die Rechnung ist entfernt und liegt im Papierkorb."})",
           R"(Noch keine ausgestellten Rechnungen)",
           R"({"name":"draft saved","value":"Entwurf gespeichert."})",
           R"x({"name":"draft listed","value":"Entwürfe (1)"})x",
           R"({"name":"draft deleted","value":"Der Entwurf liegt im Papierkorb."})",
           R"({"name":"recurring","value":{"rhythm":"monthly","next":true}})",
           R"({"name":"due moved","value":true})",
           R"({"name":"issue date question","value":["Abbrechen",)",
           R"( beibehalten",)",
           R"({"name":"issued today","value":{"date":true,"due":true}})",
           R"({"name":"credit note","value":{"type":"credit-note","reference":true}})",
           R"({"name":"credit note issued","value":"Gutschrift als E-Rechnung ausgestellt."})",
           R"(Nicht versendet -119,00 € Senden)"})
    EXPECT_NE(steps.find(expected), std::string::npos) << expected << "\n" << steps;
}

// Follows one order across four documents: quote, confirmation, delivery note and invoice. What
// matters is that the part confirmed by the customer, and not the whole quote, is what gets
// delivered and billed.
TEST(DevHostProgram, issues_a_quote_confirms_part_of_it_records_a_delivery_and_bills_the_confirmed_part_in_a_real_browser) {
  fs::path program = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-devhost";
  if (auto missing = missing_tool(program); !missing.empty()) GTEST_SKIP() << missing;

  auto [result, output] = run_flow(program, "quotes_flow.mjs", 240);
  ASSERT_TRUE(result.is_object()) << output;
  EXPECT_TRUE(result.find("failures")->as_array().empty()) << output;
  std::string steps = output.substr(output.rfind("{\"steps\""));
  // The quote is 1.200,00 € net and 1.428,00 € with 19 % tax. Of it 4 hours are confirmed, at
  // 120,00 € each: 480,00 € net plus 91,20 € tax is 571,20 €. That sum has to appear twice, as the
  // confirmed total and again as the invoice total.
  for (std::string_view expected : {
           R"({"name":"valid until","value":true})",
           R"({"name":"quote totals","value":"Nettosumme 1.200,00 € Umsatzsteuer 19 % auf 1.200,00 € 228,00 € Gesamtbetrag 1.428,00 €"})",
           R"({"name":"quote issued","value":"Angebot ausgestellt."})",
           R"({"name":"quote listed","value":{"state":"issued","number":true}})",
           R"({"name":"accepted","value":"Angebot als angenommen vermerkt."})",
           R"({"name":"state","value":"accepted"})",
           R"({"name":"confirmed total","value":"Bestätigt: 571,20 € von 1.428,00 €"})",
           R"({"name":"confirmation","value":"Auftragsbestätigung erstellt."})",
           R"({"name":"open to deliver","value":"offen 4 von 4 Std."})",
           R"({"name":"delivery note","value":"Lieferschein angelegt."})",
           R"({"name":"invoice lines","value":{"quantity":"4","count":1}})",
           R"({"name":"invoice totals","value":"Nettosumme 480,00 € Umsatzsteuer 19 % auf 480,00 € 91,20 € Gesamtbetrag 571,20 €"})",
           R"({"name":"invoice issued","value":"Rechnung als E-Rechnung ausgestellt."})",
           R"(Abgerechnet)"})
    EXPECT_NE(steps.find(expected), std::string::npos) << expected << "\n" << steps;
}

// Checks that a partner keeps its data on the way into the archive and back, and that a merge
// leaves one entry fewer.
TEST(DevHostProgram, files_partners_and_services_filters_archives_restores_and_merges_them_in_a_real_browser) {
  fs::path program = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-devhost";
  if (auto missing = missing_tool(program); !missing.empty()) GTEST_SKIP() << missing;

  auto [result, output] = run_flow(program, "master_data_flow.mjs", 200);
  ASSERT_TRUE(result.is_object()) << output;
  EXPECT_TRUE(result.find("failures")->as_array().empty()) << output;
  std::string steps = output.substr(output.rfind("{\"steps\""));
  // The supplier's row is expected with the same text under "suppliers" and under "archive"; the
  // step name in front keeps one from standing in for the other. Three partners are saved along
  // the way, one customer and two suppliers, so a count of 2 at the end shows that the merge took
  // effect.
  for (std::string_view expected : {
           R"({"name":"customer","value":["Nordlicht Media GmbH NM Nordlicht Media GmbH Kunde Domstraße 3, 50668 Köln · buchhaltung@nordlicht.example 0,00 € netto · insgesamt 0,00 €"]})",
           R"({"name":"supplier saved","value":"„Papierwerk Süd KG“ gespeichert."})",
           R"({"name":"suppliers","value":["Papierwerk Süd KG PS Papierwerk Süd KG Lieferant Augsburg 0,00 € netto · insgesamt 0,00 €"]})",
           R"({"name":"archived","value":"„Papierwerk Süd KG“ archiviert."})",
           R"({"name":"archive","value":["Papierwerk Süd KG PS Papierwerk Süd KG Lieferant Augsburg 0,00 € netto · insgesamt 0,00 €"]})",
           R"({"name":"restored","value":"„Papierwerk Süd KG“ wiederhergestellt."})",
           R"({"name":"service","value":["Beratung Beratung Std. 19 % 90,00 €"]})",
           R"({"name":"compared","value":8})",
           R"({"name":"capture candidates","value":["Nordlicht Bürotechnik GmbH"]})",
           R"({"name":"captured","value":{"role":"supplier","name":"Nordlicht Bürotechnik GmbH"}})",
           R"({"name":"captured saved","value":"„Nordlicht Bürotechnik GmbH“ gespeichert."})",
           R"({"name":"merged","value":"Einträge zusammengeführt."})",
           R"({"name":"partners","value":2})"})
    EXPECT_NE(steps.find(expected), std::string::npos) << expected << "\n" << steps;
}

// Takes two photographed pages, one good and one poor, through the check and the editing, and
// expects a single document with readable fields at the end.
TEST(DevHostProgram, checks_turns_and_crops_photographed_pages_and_imports_them_as_one_scan_in_a_narrow_real_browser) {
  fs::path program = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-devhost";
  if (auto missing = missing_tool(program); !missing.empty()) GTEST_SKIP() << missing;
  // An additional tool for this flow, checked after the common ones so that their messages come
  // first.
  if (!fs::exists("/usr/bin/pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed (poppler-utils)";

  auto [result, output] = run_flow(program, "capture_flow.mjs", 300);
  ASSERT_TRUE(result.is_object()) << output;
  EXPECT_TRUE(result.find("failures")->as_array().empty()) << output;
  std::string steps = output.substr(output.rfind("{\"steps\""));
  // The inset lists top, right, bottom and left, so this crop takes 5 % off the left edge. In the
  // name of the scan, <time> is literal text: the step has to report the name with the changing
  // part already replaced by it.
  for (std::string_view expected : {
           R"({"name":"title","value":"2 Seiten"})",
           R"({"name":"first page","value":"Aufnahmequalität sieht gut aus."})",
           R"({"name":"second page","value":"Aufnahme bitte prüfen Die Auflösung ist niedrig. Text könnte schwer lesbar sein."})",
           R"({"name":"cropped","value":"inset: 0% 0% 0% 5%;"})",
           R"(Das Bild ist sehr dunkel.)",
           R"({"name":"pages left","value":2})",
           R"({"name":"original","value":"Original erhalten: Belegscan-<time>.pdf"})",
           R"({"name":"read","value":{"number":"NB-2025-0417","gross":"119,00"}})"})
    EXPECT_NE(steps.find(expected), std::string::npos) << expected << "\n" << steps;
}

// Saving and opening the backup works without a window because RunningHost starts the program with
// a dialog folder inside the home. The file therefore lives and ends with this test's home.
TEST(DevHostProgram, a_backup_made_through_the_save_dialog_restores_the_data_it_holds_in_a_real_browser) {
  fs::path program = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-devhost";
  if (auto missing = missing_tool(program); !missing.empty()) GTEST_SKIP() << missing;

  auto [result, output] = run_flow(program, "backup_flow.mjs", 200);
  ASSERT_TRUE(result.is_object()) << output;
  EXPECT_TRUE(result.find("failures")->as_array().empty()) << output;
  std::string steps = output.substr(output.rfind("{\"steps\""));
  // The counts carry the proof: 1 receipt when the backup is made, 2 after another is added, and 1
  // again after the restore. Without the step to 2, a restore that did nothing would look the
  // same. The preview also says 1 receipt, so it describes the backup and not the current data.
  for (std::string_view expected : {
           R"({"name":"before backup","value":"1"})",
           R"({"name":"backup saved","value":true})",
           R"({"name":"after second","value":"2"})",
           R"({"name":"restore preview","value":"Belege 1 Originale 0 Größe der Originale 0 KB"})",
           R"({"name":"restored","value":true})",
           R"({"name":"after restore","value":"1"})",
           R"({"name":"listed","value":["Papeterie Lindner"]})"})
    EXPECT_NE(steps.find(expected), std::string::npos) << expected << "\n" << steps;
}

// The guide has to keep its place while receipts are filed and opened for review from inside it,
// so the list below also checks what must not happen, such as the editor opening by itself.
TEST(DevHostProgram, the_first_receipts_guide_takes_dropped_receipts_shows_what_was_read_files_the_e_invoice_and_finishes_in_a_real_browser) {
  fs::path program = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-devhost";
  if (auto missing = missing_tool(program); !missing.empty()) GTEST_SKIP() << missing;
  if (!fs::exists("/usr/bin/pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed (poppler-utils)";

  auto [result, output] = run_flow(program, "first_receipts_flow.mjs", 200);
  ASSERT_TRUE(result.is_object()) << output;
  EXPECT_TRUE(result.find("failures")->as_array().empty()) << output;
  std::string steps = output.substr(output.rfind("{\"steps\""));
  // Two receipts go in and both look complete. Filing the e-invoice takes the count from 2 to 1,
  // and the closing line agrees with that: 1 filed and 1 still open. Texts that end in a comma
  // leave the rest of their list unchecked, so further suggestions may be added behind the first.
  for (std::string_view expected : {
           R"({"name":"next steps","value":["Erste Belege holen",)",
           R"({"name":"next disabled","value":true})",
           R"({"name":"waiting","value":"2 Belege warten auf deine Prüfung."})",
           R"({"name":"editor stayed closed","value":true})",
           R"("Partner: Nordlicht Bürotechnik GmbH aus dem PDF erkannt")",
           R"("Betrag: 119,00 € aus dem PDF erkannt")",
           R"({"name":"marks","value":["vendor","invoiceDate","invoiceNumber","grossAmount","dueDate"]})",
           R"({"name":"counts","value":["0 Bitte ergänzen","2 Sieht vollständig aus"]})",
           R"({"name":"filed","value":"1 E-Rechnung abgelegt."})",
           R"({"name":"counts after filing","value":["0 Bitte ergänzen","1 Sieht vollständig aus"]})",
           R"({"name":"review opens","value":"Nordlicht Bürotechnik GmbH"})",
           R"({"name":"guide still open","value":true})",
           R"({"name":"result","value":"Abgelegt: 1 · Offen in Zu erledigen: 1"})",
           R"({"name":"card after the guide","value":["Bankkonto anlegen",)"})
    EXPECT_NE(steps.find(expected), std::string::npos) << expected << "\n" << steps;
}

// Deals with each of the four lines of a bank statement in a different way, until none is left
// open. Matching, booking, the private rule and the split share one import and therefore depend on
// its contents.
TEST(DevHostProgram, imports_a_statement_confirms_its_match_books_the_fees_adds_a_private_rule_and_splits_a_line_in_a_real_browser) {
  fs::path program = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-devhost";
  if (auto missing = missing_tool(program); !missing.empty()) GTEST_SKIP() << missing;

  auto [result, output] = run_flow(program, "bank_flow.mjs", 200);
  ASSERT_TRUE(result.is_object()) << output;
  EXPECT_TRUE(result.find("failures")->as_array().empty()) << output;
  std::string steps = output.substr(output.rfind("{\"steps\""));
  // The stored counts add up to the statement: 3 assigned and 1 private are its 4 lines. The paid
  // invoice appears as 1.190,00 € on the page and as 119000 cents in the data. No comma stands
  // between the last two strings, so the compiler joins them into one text, and the four bookings
  // have to follow each other in exactly this order.
  for (std::string_view expected : {
           R"({"name":"preview","value":"Die Datei enthält 4 Umsätze."})",
           R"({"name":"imported","value":true})",
           R"({"name":"matched","value":"→ RE 2025-00421offen 1.190,00 € Sicher · Rechnungsnummer im Verwendungszweck · Betrag stimmt genau · Name passt"})",
           R"({"name":"safe banner","value":true})",
           R"({"name":"confirmed","value":true})",
           R"({"name":"booking kind","value":true})",
           R"({"name":"booked","value":true})",
           R"({"name":"rule added","value":true})",
           R"({"name":"split over","value":"10,00 € zu viel verteilt."})",
           R"({"name":"split added","value":"booking"})",
           R"({"name":"split status","value":"Die Aufteilung geht genau auf."})",
           R"({"name":"split","value":true})",
           R"({"name":"open left","value":[]})",
           R"({"name":"balance","value":"1.967,10 €"})",
           R"({"name":"stored","value":{"counts":{"open":0,"awaiting":0,"assigned":3,"private":1,"ignored":0},"rules":["Max Muster"]}})",
           R"({"name":"invoice paid","value":{"paid":119000,"remaining":0}})",
           R"(["expense|ENTGELT Entgelt Kontoführung|12.9|Bankgebühren","expense|Gebühr Kunde AG|10|Bankgebühren",)"
           R"("income|Kunde AG|1190|Dienstleistungen","income|Kunde AG|500|Dienstleistungen"])"})
    EXPECT_NE(steps.find(expected), std::string::npos) << expected << "\n" << steps;
}

// The mail is prepared and not sent, so the checks look at its text and at what stays in the page.
// The password must be absent from the page afterwards, while the mail only says that it comes by
// another way.
TEST(DevHostProgram, reviews_and_saves_the_accounting_package_and_stages_the_advisor_mail_without_keeping_its_password_in_a_real_browser) {
  fs::path program = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-devhost";
  if (auto missing = missing_tool(program); !missing.empty()) GTEST_SKIP() << missing;

  auto [result, output] = run_flow(program, "export_flow.mjs", 200);
  ASSERT_TRUE(result.is_object()) << output;
  EXPECT_TRUE(result.find("failures")->as_array().empty()) << output;
  std::string steps = output.substr(output.rfind("{\"steps\""));
  // The year and the hash change, so the texts stop short of them or begin after them. Inside a
  // raw string \n is a backslash and a letter and not a line break, which is what the JSON text
  // contains at that point.
  for (std::string_view expected : {
           R"({"name":"saved","value":true})",
           R"(1 Beleg hash…"})",
           R"({"name":"subject","value":"Buchhaltungspaket Jahr )",
           R"(Es umfasst 1 Beleg und 0 Zahlungen vom 01.01.)",
           R"(\n\nDas Passwort für die ZIP-Datei erhalten Sie auf anderem Weg.\n\nBei Rückfragen melden Sie sich gern.)",
           R"({"name":"prepared","value":true})",
           R"({"name":"staged","value":1})",
           R"({"name":"password kept in page","value":false})"})
    EXPECT_NE(steps.find(expected), std::string::npos) << expected << "\n" << steps;
}

// Shows the same few paid receipts in several reports, so that the figures can be checked against
// each other: the yearly total, the chart, the business evaluation and the EÜR.
TEST(DevHostProgram, shows_the_years_totals_chart_business_evaluation_and_euer_of_paid_receipts_in_a_real_browser) {
  fs::path program = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-devhost";
  if (auto missing = missing_tool(program); !missing.empty()) GTEST_SKIP() << missing;

  auto [result, output] = run_flow(program, "reports_flow.mjs", 200);
  ASSERT_TRUE(result.is_object()) << output;
  EXPECT_TRUE(result.find("failures")->as_array().empty()) << output;
  std::string steps = output.substr(output.rfind("{\"steps\""));
  // Payments count with tax: 1.690,00 € in and 23,80 € out leave 1.666,20 €, the same in the total
  // and in the last line of the EÜR. The evaluation works with net amounts, so 1.190,00 € and
  // 23,80 € appear there as 1.000,00 € and 20,00 €. The bars are percentages of the largest value:
  // 23,80 € is 2 % of 1.190,00 €. The evaluation's rows are two strings joined into one, so
  // "Ergebnis" must follow directly.
  for (std::string_view expected : {
           R"("Zahlungsüberschuss 1.666,20 € aus 3 bezahlten Vorgängen")",
           R"({"name":"month columns","value":12})",
           R"(: Einnahmen 1.190,00 €, Ausgaben 23,80 €"})",
           R"({"name":"march bars","value":["100","2"]})",
           R"({"name":"april bars","value":["0","0"]})",
           R"(["1. Quartal: Einnahmen 1.690,00 €, Ausgaben 23,80 €","2. Quartal: Einnahmen 0,00 €, Ausgaben 0,00 €")",
           R"(["Monat Jahr bis dahin Vorjahr","Umsatz 1.000,00 € 1.500,00 € 0,00 €","Büro und IT 20,00 € 20,00 € 0,00 €",)"
           R"("Ergebnis 980,00 € 1.480,00 € 0,00 €"])",
           R"("159 Summe Betriebseinnahmen 1.690,00 €")",
           R"("199 Summe Betriebsausgaben 23,80 €")",
           R"("219 Steuerpflichtiger Gewinn/Verlust (in die Einkommensteuererklärung übernehmen) 1.666,20 €"])"})
    EXPECT_NE(steps.find(expected), std::string::npos) << expected << "\n" << steps;
}

// The bank runs in the test itself and is created before the flow, so it is there as long as the
// host talks to it and can still be asked about its requests afterwards.
TEST(DevHostProgram, adds_an_account_with_online_banking_at_a_fake_bank_approves_the_decoupled_release_and_sees_its_lines_in_a_real_browser) {
  fs::path program = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-devhost";
  if (auto missing = missing_tool(program); !missing.empty()) GTEST_SKIP() << missing;
  // The scenario and the list of expected steps belong together: the two allowed methods here are
  // the two names offered on the page, and the release in the app is reported as not yet given
  // before the import succeeds.
  fints::testing::FakeBank bank(
      fints::testing::bank_scenario(R"("allowed": ["921", "942"], "initTan": true, "decoupled": true, "pendingPolls": 1)"));
  ASSERT_TRUE(bank.running());
  testing::TempDir settings;
  const fs::path services = settings.path() / "bank-services.json";
  // Doubled braces become single ones in the JSON. The path of the bank's certificate authority is
  // inserted without escaping, so it must not contain quotes or backslashes. The stream closes
  // with this statement, which puts the whole file on disk before the host reads it.
  std::ofstream(services) << fmt::format(
      R"({{"fintsProductId":"0123456789ABCDEFGHIJKLMNO","bridgeUrl":"https://127.0.0.1:1/fints","paypalBase":"https://127.0.0.1:1",)"
      R"("qontoBase":"https://127.0.0.1:1","trustAnchor":"{}"}})",
      bank.ca().string());

  // The bank's address goes to the script as its fourth argument, since the form has to be filled
  // in with it; the services file goes to the host as an option.
  auto [result, output] = run_flow(program, "bank_connect_flow.mjs", 200, {"--bank-services", services.string(), "--memory-keyring"}, bank.url());
  ASSERT_TRUE(result.is_object()) << output;
  EXPECT_TRUE(result.find("failures")->as_array().empty()) << output;
  std::string steps = output.substr(output.rfind("{\"steps\""));
  for (std::string_view expected : {
           R"({"name":"bank known","value":"Bank: Deutsche Kreditbank Berlin"})",
           R"({"name":"methods","value":["App-Freigabe","pushTAN"]})",
           R"({"name":"release asked","value":"Bitte Auftrag freigeben"})",
           R"({"name":"not released","value":true})",
           R"({"name":"imported","value":true})",
           R"({"name":"more","value":["DE89 3704 0044 0532 0130 00"]})",
           R"({"name":"added","value":true})",
           R"({"name":"lines","value":["Miete Januar","Müller GmbH"]})",
           R"({"name":"accounts","value":["Deutsche Kreditbank Berlin …2051","Deutsche Kreditbank Berlin …3000"]})",
           R"({"name":"pin kept in page","value":false})"})
    EXPECT_NE(steps.find(expected), std::string::npos) << expected << "\n" << steps;
  // Every message to the bank carried the PIN the form took.
  EXPECT_NE(bank.all_requests().find(R"("pin": "1234")"), std::string::npos);
}

// Combines deductions that come after tax: an advance already paid and an item taken in exchange
// lower the amount to pay, but not the invoice total.
TEST(DevHostProgram, bills_the_rest_after_a_paid_advance_settles_a_trade_in_and_previews_an_english_invoice_with_the_logo) {
  fs::path program = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-devhost";
  if (auto missing = missing_tool(program); !missing.empty()) GTEST_SKIP() << missing;

  auto [result, output] = run_flow(program, "invoice_extras_flow.mjs", 240);
  ASSERT_TRUE(result.is_object()) << output;
  EXPECT_TRUE(result.find("failures")->as_array().empty()) << output;
  std::string steps = output.substr(output.rfind("{\"steps\""));
  // 1.000,00 € net plus 190,00 € tax is 1.190,00 €; minus the advance of 357,00 € and the trade-in
  // of 150,00 € that leaves 683,00 € to pay. The line with the totals is checked in two pieces
  // because the advance is named between them with details that vary.
  for (std::string_view expected : {
           R"({"name":"settings stored","value":200})",
           R"({"name":"advance issued","value":"Rechnung als E-Rechnung ausgestellt."})",
           R"({"name":"payment note","value":"Noch keine Zahlung erfasst."})",
           R"({"name":"unsaved lock","value":"Erst speichern oder Änderung verwerfen."})",
           R"({"name":"payment saved","value":"Zahlung gespeichert."})",
           R"({"name":"final totals","value":"Nettosumme 1.000,00 € Umsatzsteuer 19 % auf 1.000,00 € 190,00 € Gesamtbetrag 1.190,00 € abzüglich Anzahlung )",
           R"( -357,00 € abzüglich Inzahlungnahme -150,00 € Zahlbetrag 683,00 €"})",
           R"({"name":"final preview","value":true})",
           R"({"name":"final issued","value":"Rechnung als E-Rechnung ausgestellt."})",
           R"({"name":"trade-in settled","value":"Inzahlungnahme verrechnet; Ankaufbeleg )",
           R"({"name":"logo shown","value":true})",
           R"({"name":"english preview","value":{"invoice":true,"closing":true}})"})
    EXPECT_NE(steps.find(expected), std::string::npos) << expected << "\n" << steps;
  // The preview is a picture, so its file is checked here in addition to the step that reports its
  // text.
  EXPECT_TRUE(fs::exists(output_folder() / "invoice-extras-5-english-preview.png"));
}

// Sends two different returns in one run. Both follow the same path of checking, confirming and
// sending, and both have to show up as recorded with a ticket.
TEST(DevHostProgram, checks_and_sends_last_months_vat_advance_return_and_a_trade_tax_return_through_the_stand_in_and_sees_them_recorded_in_a_real_browser) {
  fs::path program = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-devhost";
  if (auto missing = missing_tool(program); !missing.empty()) GTEST_SKIP() << missing;

  auto [result, output] = run_flow(program, "vat_flow.mjs", 200);
  ASSERT_TRUE(result.is_object()) << output;
  EXPECT_TRUE(result.find("failures")->as_array().empty()) << output;
  std::string steps = output.substr(output.rfind("{\"steps\""));
  // 1.000 € at 19 % is 190,00 € of tax, and with 171,00 € left to pay 19,00 € have been deducted.
  // The dots in the lines about sending are literal characters: the step has to report them in
  // place of the time and the ticket, which differ on each run.
  for (std::string_view expected : {
           R"({"name":"profile","value":200})",
           R"({"name":"notice accepted","value":200})",
           R"("81 Steuerpflichtige Umsätze zum Steuersatz von 19 % 1.000 € 190,00 €")",
           R"("83 Zahllast 171,00 €")",
           R"({"name":"checked","value":"ELSTER hat die Voranmeldung ohne Fehler geprüft."})",
           R"({"name":"send lines","value":["Voranmeldung, Kz 83: 171,00 €")",
           R"({"name":"identity card chosen","value":"true"})",
           R"({"name":"sent","value":["✓ Voranmeldung gesendet am … Transferticket …"]})",
           R"({"name":"ticket","value":true})",
           R"({"name":"calendar done","value":"Erledigt"})",
           R"({"name":"trade-tax rows","value":["Zeile Eintrag Wert","4 Art des Betriebs Grafikdesign und Druck","31–32 Betriebsstätte 80331 München",)",
           R"("39 Gewinn aus Gewerbebetrieb 2.975,00 €"]})",
           R"({"name":"trade-tax checked","value":"ELSTER hat die Gewerbesteuererklärung ohne Fehler geprüft."})",
           R"({"name":"trade-tax send lines","value":["Gewinn aus Gewerbebetrieb: 2.975,00 €"]})",
           R"({"name":"trade-tax waits for the confirmation","value":true})",
           R"({"name":"trade-tax sent","value":["✓ Gewerbesteuererklärung gesendet am … Transferticket …"]})",
           R"({"name":"trade-tax ticket","value":true})",
           R"({"name":"trade-tax filing","value":["2025"]})"})
    EXPECT_NE(steps.find(expected), std::string::npos) << expected << "\n" << steps;
  EXPECT_TRUE(fs::exists(output_folder() / "vat-7-trade-tax-sent.png"));
}

// Looks at planned costs from both sides: a contract that is booked when due, and an expected bill
// that did not come and is declared unnecessary.
TEST(DevHostProgram, plans_a_rent_contract_books_it_and_marks_a_missing_phone_bill_as_not_needed_in_a_real_browser) {
  fs::path program = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-devhost";
  if (auto missing = missing_tool(program); !missing.empty()) GTEST_SKIP() << missing;

  auto [result, output] = run_flow(program, "planning_flow.mjs", 200);
  ASSERT_TRUE(result.is_object()) << output;
  EXPECT_TRUE(result.find("failures")->as_array().empty()) << output;
  std::string steps = output.substr(output.rfind("{\"steps\""));
  // Two receipts are missing at first and one after the phone bill is marked, and the inbox hint
  // has to name the same single one. In that last text the opening bracket belongs to what is
  // searched for, and the bracket after it ends the raw string; what the page writes inside the
  // brackets is left open.
  for (std::string_view expected : {
           R"({"name":"introduction","value":true})",
           R"(Beleg fehlt 119,00 €)",
           R"({"name":"contract row","value":"Büro Mitte Monatlich fällig am )",
           R"({"name":"booked","value":true})",
           R"({"name":"booked receipt","value":["Büro Mitte",595,595,"Miete & Pacht",true]})",
           R"({"name":"missing before","value":2})",
           R"({"name":"missing after","value":1})",
           R"({"name":"inbox hint","value":"1 Beleg laufender Kosten fehlt Es fehlen: Telekom ()"})
    EXPECT_NE(steps.find(expected), std::string::npos) << expected << "\n" << steps;
  EXPECT_TRUE(fs::exists(output_folder() / "planning-4-after.png"));
}

// Ties three views of one tax year together: the reserve, the income tax form and the list of open
// points. They draw on the same profit, so a change to the flow's receipts moves figures in more
// than one of them.
TEST(DevHostProgram, estimates_the_reserve_fills_the_income_tax_wizard_up_to_its_estimate_and_follows_the_euers_open_points_in_a_real_browser) {
  fs::path program = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-devhost";
  if (auto missing = missing_tool(program); !missing.empty()) GTEST_SKIP() << missing;

  auto [result, output] = run_flow(program, "tax_year_flow.mjs", 200);
  ASSERT_TRUE(result.is_object()) << output;
  EXPECT_TRUE(result.find("failures")->as_array().empty()) << output;
  std::string steps = output.substr(output.rfind("{\"steps\""));
  // The reserve card, its income tax line and the amount still to be put aside all read 7.209,00
  // €. The profit of 47.600,00 € has to be the same in the final estimate and in the one beside
  // the section. The closing list counts 10 open points, which is also the first number in the
  // pair 10 and 9, before one of them is hidden.
  for (std::string_view expected : {
           R"({"name":"profile","value":200})",
           R"({"name":"reserve card","value":"7.209,00 €"})",
           R"("Einkommensteuer (Grundtarif) 7.209,00 €")",
           R"("Noch zurückzulegen 7.209,00 €"]})",
           R"({"name":"closing","value":["! Offene Punkte der Anlage EÜR: 10 Offene Punkte prüfen")",
           R"("✓ Alle Belege sind bestätigt.")",
           R"({"name":"id number","value":"86095742719"})",
           R"({"name":"iban","value":"DE02120300000000202051"})",
           R"({"name":"estimate","value":["Gewinn aus dem Betrieb 47.600,00 €")",
           R"("Geschätzte Nachzahlung 9.703,00 €"]})",
           R"({"name":"section estimate","value":["Gewinn aus dem Betrieb 47.600,00 €")",
           R"({"name":"status","value":"Geschäftsjahr 2026 · nächste Frist am )",
           R"({"name":"next step","value":"Als Nächstes )",
           R"({"name":"open points after hiding","value":[10,9]})",
           R"({"name":"profile field","value":"advisorNumber"})"})
    EXPECT_NE(steps.find(expected), std::string::npos) << expected << "\n" << steps;
  EXPECT_TRUE(fs::exists(output_folder() / "tax-year-4-estimate.png"));
  EXPECT_TRUE(fs::exists(output_folder() / "tax-year-6-profile-field.png"));
}

// Uses real mail servers on both sides: one holds the mailbox with the supplier's invoice, the
// other takes what the program sends. One invoice is sent and another only marked as sent, and the
// checks after the flow rely on that difference.
TEST(DevHostProgram, sets_up_a_mail_account_against_dovecot_fetches_its_invoice_sends_an_invoice_through_the_review_and_marks_another_as_sent_in_a_real_browser) {
  fs::path program = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-devhost";
  if (auto missing = missing_tool(program); !missing.empty()) GTEST_SKIP() << missing;
  imap::testing::DovecotServer mailbox;
  // The script and the host reach this server over TLS, so its certificate authority has to be in
  // the trust file written below.
  smtp::testing::SmtpTestServer outgoing(smtp::testing::ServerMode::tls);
  ASSERT_TRUE(mailbox.running());
  ASSERT_TRUE(outgoing.running());
  // The mail must be in the mailbox before the flow starts, because fetching it is one of the
  // first things expected there.
  ASSERT_TRUE(mailbox.deliver(supplier_invoice_mail()));
  // Both servers' certificate authorities in one file.
  testing::TempDir settings;
  const fs::path trust = settings.path() / "mail-trust.pem";
  {
    // The inner block ends the stream's life, so the file is complete before the host is started
    // with its path. Certificates in PEM form can simply be written one behind the other.
    std::ofstream out(trust);
    for (const fs::path& ca : {mailbox.ca(), outgoing.ca()}) out << std::ifstream(ca).rdbuf();
  }

  // The script takes a single extra argument, so both ports travel in one text, with the mailbox
  // first and the outgoing server after the comma.
  auto [result, output] = run_flow(program, "mail_flow.mjs", 300, {"--mail-trust", trust.string(), "--memory-keyring"},
                                   fmt::format("{},{}", mailbox.port(), outgoing.port()));
  ASSERT_TRUE(result.is_object()) << output;
  EXPECT_TRUE(result.find("failures")->as_array().empty()) << output;
  std::string steps = output.substr(output.rfind("{\"steps\""));
  // Subject, sender and file name in the "logged" text come from the mail delivered above. Where a
  // time or an invoice number stands, the text stops and the next one picks up behind it.
  for (std::string_view expected : {
           R"({"name":"folders","value":["INBOX","Archiv/2026","Sent"]})",
           R"({"name":"saved","value":"E-Mail-Konto gespeichert.")",
           R"({"name":"logged","value":"Rechnung Druckerei Druckerei Lindner <rechnung@druckerei-lindner.example> · Büro Rechnung-2026-1.pdf Übernommen )",
           R"("from":"Büro · anna@weber-grafik.example","to":"buchhaltung@nordlicht.example","subject":"Rechnung )",
           R"({"name":"preview framed","value":"allow-same-origin"})",
           R"({"name":"sent","value":"Die Rechnung wurde vom Mailserver angenommen.")",
           R"( · Nordlicht Media GmbH an buchhaltung@nordlicht.example · über SMTP Versendet )",
           R"({"name":"marked","value":"1 Dokument als versendet vermerkt.")",
           R"( · Nordlicht Media GmbH als versendet markiert Versendet )",
           R"({"name":"design preview","value":"Guten Tag Musterkunde GmbH,"})"})
    EXPECT_NE(steps.find(expected), std::string::npos) << expected << "\n" << steps;
  // The mail reached the SMTP server with the invoice attached, and its copy the Sent folder.
  const auto mails = outgoing.spooled();
  // Exactly one: the invoice that was only marked as sent must not have produced a mail. The check
  // is an ASSERT because the next lines read the first element.
  ASSERT_EQ(mails.size(), 1U) << steps;
  EXPECT_NE(mails[0].find("buchhaltung@nordlicht.example"), std::string::npos);
  // The content of the attachment is encoded in the mail, so its type is what can be searched for
  // as plain text.
  EXPECT_NE(mails[0].find("application/pdf"), std::string::npos);
  // Asks the mailbox and not the outgoing server, since the copy in the Sent folder is stored
  // there in a step separate from sending.
  EXPECT_NE(mailbox.folder_text("Sent").find("buchhaltung@nordlicht.example"), std::string::npos);
  EXPECT_TRUE(fs::exists(output_folder() / "mail-4-sent.png"));
}

}  // namespace
}  // namespace moraven::devhost
