// The ELSTER mailbox against the stand-in libraries, through the dispatcher.
#include "elster_filing/mailbox.hpp"

#include <gtest/gtest.h>

#include "elster_filing/test_support.hpp"
#include "i18n/translate.hpp"
#include "storage/files.hpp"
#include "vault/apply.hpp"

namespace moraven::elster_filing {
namespace {

// Besides the two good offerings, the answer holds one without an id and one of an unlisted kind,
// and both must vanish. The blanks around r1 and 2024 check the trimming.
TEST(MailboxAnswer, offerings_of_the_two_notice_kinds_are_read) {
  const auto notices = parse_notices(
      R"(<a><DatenartBereitstellung name="DivaBescheidESt"><Bereitstellung id="n1"><Meta name="erstelldatum">20250315)"
      R"(</Meta><Meta name="veranlagungsjahr"> 2024 </Meta><ReferenzId> r1 </ReferenzId><DateiReferenzId>r2)"
      R"(</DateiReferenzId></Bereitstellung><Bereitstellung><ReferenzId>x</ReferenzId></Bereitstellung>)"
      R"(</DatenartBereitstellung><DatenartBereitstellung name="Other"><Bereitstellung id="o"/></DatenartBereitstellung>)"
      R"(<DatenartBereitstellung name="DivaBescheidGewSt"><Bereitstellung id="n2"><Meta name="erstelldatum">)"
      R"(2025-03-15</Meta></Bereitstellung></DatenartBereitstellung></a>)");
  ASSERT_TRUE(notices) << notices.error();
  ASSERT_EQ(notices->size(), 2u);
  EXPECT_EQ((*notices)[0], (MailboxNotice{"n1", {"r1", "r2"}, "2025-03-15", 2024, "income"}));
  // "2025-03-15" has ten characters, not eight digits, so created stays empty. The notice itself
  // is still returned, even without files.
  EXPECT_EQ((*notices)[1], (MailboxNotice{"n2", {}, std::nullopt, std::nullopt, "trade-measure"}));
  // Broken XML must be an error, so that it can't pass for an empty mailbox.
  EXPECT_FALSE(parse_notices("<a"));
}

TEST(MailboxRequests, ask_for_the_new_offerings_and_confirm_each_by_its_id) {
  const elster::Sender sender{"N", "S", "P", "C", "1121081508150", ""};
  const auto request = build_mailbox_request(sender, {.manufacturerId = "M"});
  EXPECT_EQ(request.dataKindVersion, "PostfachAnfrage_32");
  EXPECT_NE(request.xml.find(R"(<Datenabholung xmlns="http://finkonsens.de/elster/elsterdatenabholung/v3" version="32">)"
                             R"(<PostfachAnfrage einschraenkung="neue" max="100"><DatenartBereitstellung )"
                             R"(name="DivaBescheidESt"/><DatenartBereitstellung name="DivaBescheidGewSt"/>)"
                             "</PostfachAnfrage></Datenabholung>"),
            std::string::npos);
  EXPECT_NE(request.xml.find(R"(<Empfaenger id="L">CS</Empfaenger>)"), std::string::npos);
  // The ampersand shows that ids are escaped inside the attribute.
  const auto confirmation = build_mailbox_confirmation({"a", "b&c"}, sender, {.manufacturerId = "M"});
  EXPECT_NE(confirmation.xml.find(R"(<Bereitstellungen><Bereitstellung id="a"/><Bereitstellung id="b&amp;c"/>)"),
            std::string::npos);
}

class Mailbox : public test::ElsterWorkspace {
 protected:
  void offer(const std::string& lines) {
    std::filesystem::create_directories(eric_.work());
    std::ofstream(eric_.work() / "ericapi-mailbox.txt", std::ios::trunc) << lines;
  }
};

// Runs three fetches in a row: an empty mailbox, a mix of good and missing documents, and one
// where nothing can be kept.
TEST_F(Mailbox, notices_with_a_pdf_are_kept_listed_and_confirmed_and_the_rest_stay_new) {
  accept_notice();
  auto empty = call("elster_fetch_notices");
  ASSERT_TRUE(empty.ok()) << empty.text();
  EXPECT_EQ(empty.text(), "[]");
  // Without offerings no download may be started.
  EXPECT_TRUE(eric_.otto_journal().empty());

  // n1 lists a file that is no PDF before its PDF, n3 names an object that is never supplied, and
  // n4 shares its PDF with n1.
  offer("DivaBescheidESt|n1|2024|20250315|x1,p1\nDivaBescheidGewSt|n2|2024|20250316|p2\n"
        "DivaBescheidESt|n3|2024|20250317|gone\nDivaBescheidESt|n4|2023|20250318|p1\n");
  eric_.otto_object("x1", "not a pdf");
  eric_.otto_object("p1", "%PDF-1.7 Bescheid");
  eric_.otto_object("p2", "%PDF-1.7 Messbescheid");
  auto fetched = call("elster_fetch_notices");
  ASSERT_TRUE(fetched.ok()) << fetched.text();
  const auto pending = records::read_json<std::vector<tax_events::FetchedNotice>>(fetched.text()).value();
  // Three notices are kept but two are listed: n1 and n4 have the same bytes, hence the same
  // document name, and the first one wins.
  ASSERT_EQ(pending.size(), 2u);
  const std::string first = storage::sha256_hex("%PDF-1.7 Bescheid") + ".pdf";
  EXPECT_EQ(pending[0], (tax_events::FetchedNotice{"income", 2024, "2025-03-15", first}));
  EXPECT_EQ(pending[1].tax, "trade-measure");
  EXPECT_TRUE(std::filesystem::exists(vault::synced_originals_dir(books_.ws.root()) / first));
  // n4 is confirmed although it added no entry, and n3 is missing because it had no PDF. The order
  // is that of the answer, grouped by kind.
  EXPECT_NE(eric_.journal().find("confirmed n1,n4,n2\n"), std::string::npos) << eric_.journal();
  EXPECT_EQ(call("pending_notices").text(), fetched.text());

  offer("DivaBescheidESt|n3|2024|20250317|gone\n");
  auto unfetched = call("elster_fetch_notices");
  // With n3 alone nothing is kept, so the call fails instead of answering the old pending list.
  ASSERT_FALSE(unfetched.ok());
  EXPECT_EQ(unfetched.text(), i18n::translate("core-accounting.noticesUnfetched"));
}

}  // namespace
}  // namespace moraven::elster_filing
