// The binding against the stand-in library beside the test program.
#include "eric/library.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "eric/processing.hpp"
#include "eric/tax_offices.hpp"
#include "eric/test_environment.hpp"
#include "records/json.hpp"
#include "testing/pkcs12.hpp"

namespace moraven::eric {
namespace {

// The year goes into both the namespace and the Jahr element, while the version attribute stays
// 2026. Checks use the default with its Testmerker element; the sending tests pass false to leave
// it out.
std::string vat_return(std::string_view year = "2026", bool test = true) {
  std::string out = R"(<?xml version="1.0" encoding="UTF-8"?><Elster xmlns="http://www.elster.de/elsterxml/schema/v11"><TransferHeader version="11"><Verfahren>ElsterAnmeldung</Verfahren><DatenArt>UStVA</DatenArt><Vorgang>send-Auth</Vorgang>)";
  if (test) out += "<Testmerker>700000004</Testmerker>";
  out += R"(<HerstellerID>74931</HerstellerID></TransferHeader><DatenTeil><Nutzdatenblock><Nutzdaten>)";
  out += R"(<Anmeldungssteuern xmlns="http://finkonsens.de/elster/elsteranmeldung/ustva/v)" + std::string(year) +
         R"(" version="2026"><Steuerfall><Umsatzsteuervoranmeldung><Jahr>)" + std::string(year) +
         "</Jahr><Zeitraum>03</Zeitraum><Steuernummer>1121081508150</Steuernummer><Kz09>74931</Kz09>"
         "<Kz81>1000</Kz81><Kz83>190.00</Kz83></Umsatzsteuervoranmeldung></Steuerfall></Anmeldungssteuern>";
  return out + "</Nutzdaten></Nutzdatenblock></DatenTeil></Elster>";
}

class EricBinding : public ::testing::Test {
 protected:
  EricTestFolder folder;
};

// The start of the message is translated, so only the fixed ending is compared. Without a folder,
// opening fails before any load is tried.
TEST_F(EricBinding, a_missing_library_is_reported_as_unavailable) {
  testing::TempDir empty;
  auto opened = open_eric_in(empty.path());
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().ends_with(" (ERiC could not be loaded: LoadLibraryExW failed)")) << opened.error();
  EXPECT_FALSE(open_eric_in(std::nullopt));
}

TEST_F(EricBinding, a_check_answers_the_findings_or_none) {
  auto library = open_eric();
  ASSERT_TRUE(library) << library.error();
  auto clean = check_filing(*library, vat_return(), "UStVA_2026");
  ASSERT_TRUE(clean) << clean.error();
  EXPECT_TRUE(clean->empty());
  // Findings are an answer and not a failure: the check succeeds and returns a list with one
  // entry.
  auto wrong_year = check_filing(*library, vat_return("2025"), "UStVA_2025");
  ASSERT_TRUE(wrong_year) << wrong_year.error();
  ASSERT_EQ(wrong_year->size(), 1u);
  EXPECT_NE((*wrong_year)[0].text.find("Prüfmodul"), std::string::npos);
  const std::string journal = folder.journal();
  // 256 is kFlagCheck, 0x100, in decimal.
  EXPECT_NE(journal.find("EricBearbeiteVorgang UStVA_2026 flags=256 test"), std::string::npos);
  EXPECT_NE(journal.find("EricBeende"), std::string::npos);
}

// The journal must hold no EricBeende, because a run that never started is not ended. Once the
// scenario is cleared, the same library object works again, which shows that the lock was not
// marked failed.
TEST_F(EricBinding, a_failed_initialisation_ends_the_run_without_its_end_call) {
  folder.scenario("init=610001851\n");
  auto library = open_eric();
  ASSERT_TRUE(library) << library.error();
  auto checked = check_filing(*library, vat_return(), "UStVA_2026");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "Die Bibliothek ist nicht initialisiert. (610001851)");
  EXPECT_EQ(folder.journal().find("EricBeende"), std::string::npos);
  folder.scenario("");
  EXPECT_TRUE(check_filing(*library, vat_return(), "UStVA_2026"));
}

// The flag belongs to the process and would refuse the runs of later tests too, so it is cleared
// before the first assertion that could leave the test. The empty journal shows that the refusal
// comes before EricInitialisiere.
TEST_F(EricBinding, a_failed_lock_refuses_every_later_operation) {
  auto library = open_eric();
  ASSERT_TRUE(library);
  poison_eric_lock_for_test();
  auto checked = check_filing(*library, vat_return(), "UStVA_2026");
  clear_eric_lock_for_test();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "poisoned lock: another task failed inside");
  EXPECT_TRUE(folder.journal().empty());
}

// The exception has to reach the caller unchanged, and the next run has to be refused. Both follow
// from with_eric_text, which ends the run, sets the flag and throws again.
TEST_F(EricBinding, an_abnormal_end_inside_a_run_marks_the_lock_failed) {
  auto library = open_eric();
  ASSERT_TRUE(library);
  EXPECT_THROW((void)with_eric<int>(*library, []() -> Result<int> { throw std::runtime_error("fault"); }),
               std::runtime_error);
  auto after = check_filing(*library, vat_return(), "UStVA_2026");
  clear_eric_lock_for_test();
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "poisoned lock: another task failed inside");
}

TEST_F(EricBinding, a_text_with_a_nul_byte_is_refused_before_the_library_is_called) {
  auto library = open_eric();
  ASSERT_TRUE(library);
  // The explicit length of 8 keeps the NUL and what follows it; built from the literal alone, the
  // string would end after "<a>". The NUL sits behind three characters, hence position 3 in the
  // message.
  auto checked = check_filing(*library, std::string("<a>\0</a>", 8), "UStVA_2026");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "nul byte found in provided data at position: 3");
  EXPECT_TRUE(folder.journal().empty());
}

// Goes through the life of the protocol file, from a stale leftover over a send that prints
// nothing to one that prints a PDF, and then checks that the PIN stays out of the work folder.
TEST_F(EricBinding, a_send_with_a_certificate_file_answers_ticket_and_protocol) {
  testing::TempDir keys;
  const std::string certificate = testing::make_pkcs12(keys.path(), "geheim-123");
  auto library = open_eric();
  ASSERT_TRUE(library);
  // A protocol a crashed earlier run left under this process number.
  std::filesystem::create_directories(folder.work());
  std::ofstream(protocol_path(folder.work())) << "stale";
  folder.scenario("no_protocol=1\n");
  // This send prints no protocol, so an empty answer proves that the stale file was not taken for
  // its own.
  auto unprinted = send_filing(*library, vat_return("2026", false), "UStVA_2026",
                               CertificateFile{certificate, "geheim-123"});
  ASSERT_TRUE(unprinted) << unprinted.error();
  EXPECT_TRUE(unprinted->protocol.empty());
  folder.scenario("");
  auto sent = send_filing(*library, vat_return("2026", false), "UStVA_2026", CertificateFile{certificate, "geheim-123"});
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_FALSE(sent->transferTicket.empty());
  EXPECT_TRUE(sent->protocol.starts_with("%PDF-"));
  // The protocol is handed back in the result, and its file must be gone afterwards.
  EXPECT_FALSE(std::filesystem::exists(protocol_path(folder.work())));
  // The library gets this folder as its log path, so each file left in it is searched for the PIN.
  for (const auto& entry : std::filesystem::directory_iterator(folder.work())) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string content(std::istreambuf_iterator<char>(file), {});
    EXPECT_EQ(content.find("geheim-123"), std::string::npos) << entry.path();
  }

  // The wrong PIN is reported with the library's own text and code, in the form eric_error_text
  // builds.
  auto wrong = send_filing(*library, vat_return("2026", false), "UStVA_2026", CertificateFile{certificate, "falsch"});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "Die PIN ist falsch. (610201016)");
}

// The message joins the library's text, its code and the server's reason, in that order.
TEST_F(EricBinding, a_refused_send_names_the_servers_reason_and_leaves_no_protocol) {
  auto library = open_eric();
  ASSERT_TRUE(library);
  folder.scenario("refuse=Steuernummer unbekannt\n");
  auto refused = send_filing(*library, vat_return("2026", false), "UStVA_2026", IdCard{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Der Server hat die Übermittlung abgewiesen. (610101292) (Steuernummer unbekannt)");
  EXPECT_FALSE(std::filesystem::exists(protocol_path(folder.work())));
  // The newline directly after the address shows that a default IdCard, with test off, adds no
  // query to it.
  EXPECT_NE(folder.journal().find("EricGetHandleToCertificate http://127.0.0.1:24727/eID-Client\n"),
            std::string::npos);
  EXPECT_EQ(eid_client_url(true), "http://127.0.0.1:24727/eID-Client?testmerker=520000000");
}

// One scenario, two outcomes: the send fails with the finding's text as its error, while the check
// succeeds and returns the finding as data with its kennzahl.
TEST_F(EricBinding, findings_fail_a_send_with_their_joined_texts) {
  auto library = open_eric();
  ASSERT_TRUE(library);
  folder.scenario("finding=Kz 81 fehlt\n");
  auto refused = send_filing(*library, vat_return("2026", false), "UStVA_2026", IdCard{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Kz 81 fehlt");
  auto checked = check_filing(*library, vat_return(), "UStVA_2026");
  ASSERT_TRUE(checked);
  ASSERT_EQ(checked->size(), 1u);
  EXPECT_EQ((*checked)[0].kennzahl, "81");
}

// The kennzahl is what stands between "Kz" and the bracket of the field name: /a/Kz81[1] gives 81,
// /a/E3[1] has no "Kz" and gives none, and Kz[2] gives an empty text, which is not the same as
// none. A missing line number is none, but a missing text is empty. Input that is not XML gives no
// findings.
TEST(EricAnswers, findings_name_their_kennzahl) {
  const auto findings = read_findings(
      "<r><FehlerRegelpruefung><Feldidentifikator>/a/Kz81[1]</Feldidentifikator><VordruckZeilennummer>12"
      "</VordruckZeilennummer><Text>t</Text></FehlerRegelpruefung><FehlerRegelpruefung><Feldidentifikator>/a/E3[1]"
      "</Feldidentifikator></FehlerRegelpruefung><FehlerRegelpruefung><Feldidentifikator>Kz[2]</Feldidentifikator>"
      "</FehlerRegelpruefung></r>");
  ASSERT_EQ(findings.size(), 3u);
  EXPECT_EQ(findings[0], (Finding{"81", "12", "t"}));
  EXPECT_EQ(findings[1], (Finding{std::nullopt, std::nullopt, ""}));
  EXPECT_EQ(findings[2].kennzahl, "");
  EXPECT_TRUE(read_findings("not xml").empty());
  // The first 60 characters cover the whole first finding and the start of the second.
  EXPECT_EQ(records::write_json(CheckReply{findings, std::nullopt}).substr(0, 60),
            R"({"findings":[{"kennzahl":"81","line":"12","text":"t"},{"kenn)");
}

// With the codes 1, 9 and 0, the text beside 9 wins: it comes after the first error, and the
// closing zero does not count. The text is trimmed. If each code is zero or the XML is broken,
// there is no message.
TEST(EricAnswers, the_server_message_is_the_last_non_zero_return) {
  EXPECT_EQ(server_answer_message("<a><Rueckgabe><Code>1</Code><Text> early </Text></Rueckgabe><Rueckgabe><Code>9"
                                  "</Code><Text> late </Text></Rueckgabe><Rueckgabe><Code>0</Code><Text>ok</Text>"
                                  "</Rueckgabe></a>"),
            "late");
  EXPECT_FALSE(server_answer_message("<a><Rueckgabe><Code>0</Code><Text>ok</Text></Rueckgabe></a>"));
  EXPECT_FALSE(server_answer_message("<a"));
  // Elements are found at any depth, in document order, and the empty one is left out.
  EXPECT_EQ(element_texts("<a><T>1</T><b><T>2</T></b><T/></a>", "T"), (std::vector<std::string>{"1", "2"}));
}

// The scenario adds an office without a name, which must not be among the five. The fixed
// positions check that the order of the states is kept.
TEST_F(EricBinding, tax_offices_come_state_by_state_and_skip_nameless_ones) {
  folder.scenario("office_without_name=1\n");
  auto offices = tax_offices_task();
  ASSERT_TRUE(offices) << offices.error();
  ASSERT_EQ(offices->size(), 5u);
  EXPECT_EQ((*offices)[0], (TaxOffice{"2801", "Finanzamt Nordstadt"}));
  EXPECT_EQ((*offices)[2].number, "9181");
  EXPECT_EQ(records::write_json((*offices)[3]), R"({"number":"1121","name":"Finanzamt Mitte"})");
}

// The office number takes the place of the first printed group, and a zero goes before the rest:
// 181/815/08155 with 9181 becomes 9181, 0, 815, 08155. The second call changes only the office, so
// an answer kept from the first would show.
TEST_F(EricBinding, a_printed_tax_number_becomes_thirteen_digits_each_time_anew) {
  auto library = open_eric();
  ASSERT_TRUE(library);
  EXPECT_EQ(elster_tax_number(*library, "181/815/08155", "9181"), "9181081508155");
  EXPECT_EQ(elster_tax_number(*library, "181/815/08155", "9182"), "9182081508155");
  auto refused = elster_tax_number(*library, "18/1", "9181");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Die Steuernummer ist ungültig. (610001034)");
}

// Both threads use the same library object, so only the process-wide lock keeps their runs apart.
TEST_F(EricBinding, two_operations_at_once_take_turns) {
  auto library = open_eric();
  ASSERT_TRUE(library);
  std::thread other([&] { EXPECT_TRUE(check_filing(*library, vat_return(), "UStVA_2026")); });
  EXPECT_TRUE(check_filing(*library, vat_return(), "UStVA_2026"));
  // The journal is read only after both runs have ended.
  other.join();
  const std::string journal = folder.journal();
  std::size_t depth = 0;
  // Walks the journal line by line, and each line has to end in a newline for the step past it to
  // work. The depth must be 0 at each EricInitialisiere: a second one before the matching
  // EricBeende would find 1 and fail.
  for (std::size_t at = 0; at < journal.size();) {
    const auto line_end = journal.find('\n', at);
    const std::string line = journal.substr(at, line_end - at);
    if (line == "EricInitialisiere") {
      EXPECT_EQ(depth++, 0u);
    }
    if (line == "EricBeende") --depth;
    at = line_end + 1;
  }
}

}  // namespace
}  // namespace moraven::eric
