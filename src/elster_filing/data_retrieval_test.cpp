// Retrieving pre-filled data and permissions against the stand-in library.
#include "elster_filing/data_retrieval.hpp"

#include <gtest/gtest.h>

#include "elster_filing/test_support.hpp"
#include "elster_filing/vast_answers.hpp"
#include "i18n/translate.hpp"
#include "income_tax/permission_message.hpp"

namespace moraven::elster_filing {
namespace {

// Item 2 has no belegart and is skipped without an error, while item 3 is found although it is
// nested. The empty packet is dropped, and broken XML is an error and not an empty list.
TEST(VastAnswers, items_need_both_attributes_and_packets_their_text) {
  EXPECT_EQ(parse_vast_list(R"(<a><Id id="1" belegart="LStB"/><Id id="2"/><b><Id id="3" belegart="KRV"/></b></a>)").value(),
            (std::vector<ProvidedItem>{{"1", "LStB"}, {"3", "KRV"}}));
  EXPECT_EQ(parse_data_packets("<a><Datenpaket>x</Datenpaket><Datenpaket/><Datenpaket>y</Datenpaket></a>").value(),
            (std::vector<std::string>{"x", "y"}));
  EXPECT_FALSE(parse_vast_list("<a"));
  // The capitals show that the search for the word ignores case. A timeout text must not match, or
  // it would set off a participation request.
  EXPECT_TRUE(income_tax::is_permission_message("Keine BERECHTIGUNG vorhanden"));
  EXPECT_FALSE(income_tax::is_permission_message("Zeitüberschreitung"));
}

// Checks the builders without a library: special characters are escaped once, and the data query
// carries a versioned kind while the permission envelope carries the bare one.
TEST(RetrievalRequests, are_escaped_and_carry_their_data_kinds) {
  const elster::Sender sender{"N", "S", "P", "C", "", ""};
  const auto query = build_vast_query("1&2", 2025, sender, {.manufacturerId = "M"});
  EXPECT_EQ(query.dataKindVersion, "ElsterVaStDaten_32");
  EXPECT_NE(query.xml.find(R"(<Anfrage idnr="1&amp;2" veranlagungsjahr="2025"/>)"), std::string::npos);
  const auto permission = build_permission_request("1<2", "1990-01-01", " Muster", sender, {.manufacturerId = "M"});
  EXPECT_EQ(permission.dataKindVersion, "SpezRechtAntrag");
  EXPECT_NE(permission.xml.find("<DateninhaberIdNr>1&lt;2</DateninhaberIdNr>"), std::string::npos);
  EXPECT_NE(permission.xml.find(R"(<Empfaenger id="L"><Ziel>CS</Ziel></Empfaenger>)"), std::string::npos);
  // Of two ids the first is taken, and an empty element gives none.
  EXPECT_EQ(read_request_id("<a><AntragsID>r1</AntragsID><AntragsID>r2</AntragsID></a>"), "r1");
  EXPECT_FALSE(read_request_id("<a><AntragsID/></a>"));
}

class DataRetrieval : public test::ElsterWorkspace {
 protected:
  // Fills in the tax office and the invoice profile, the parts of the settings that the sender
  // check has to work with.
  records::AppSettings settings() {
    records::AppSettings s;
    s.accountingProfile.taxOffice = "9181";
    s.invoiceProfile = records::parse_json(test::kInvoiceProfile).value();
    return s;
  }
  void provide(const std::string& lines) {
    // The stream does not create directories, and opening the file without this one would fail
    // without a message.
    std::filesystem::create_directories(eric_.work());
    std::ofstream(eric_.work() / "ericapi-vast.txt", std::ios::trunc) << lines;
  }
};

TEST_F(DataRetrieval, each_packet_of_each_item_becomes_a_document) {
  accept_notice();
  // Nothing is provided yet, so this call shows that an empty list is a success and not an error.
  auto none = prefilled_data_task(settings(), std::nullopt, {"12345678901", 2025, true});
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  // Two lines with three packets in total: i1 brings two and i2 one, so three documents are
  // expected, in the order of the lines.
  provide("i1|LStB|<VaSt_LStB/>,<VaSt_LStB2/>\ni2|KRV|<VaSt_KRV/>\n");
  auto documents = prefilled_data_task(settings(), std::nullopt, {"12345678901", 2025, true});
  ASSERT_TRUE(documents) << documents.error();
  EXPECT_EQ(*documents, (std::vector<FetchedDocument>{{"i1", "LStB", "<VaSt_LStB/>"},
                                                      {"i1", "LStB", "<VaSt_LStB2/>"},
                                                      {"i2", "KRV", "<VaSt_KRV/>"}}))
      << eric_.journal() << eric_.last_data();
}

// The same refusal is met twice, first with participation not allowed and then with it allowed.
// The order matters because the journal has to be free of a participation entry after the first
// call.
TEST_F(DataRetrieval, a_refusal_for_lack_of_a_right_asks_for_participation_once_for_the_user_only) {
  accept_notice();
  provide("i1|LStB|<VaSt_LStB/>\n");
  eric_.scenario("vast_refuse=Keine Berechtigung zum Abruf\n");
  auto partner = prefilled_data_task(settings(), std::nullopt, {"12345678901", 2025, false});
  ASSERT_FALSE(partner);
  EXPECT_NE(partner.error().find("(Keine Berechtigung zum Abruf)"), std::string::npos) << partner.error();
  EXPECT_EQ(eric_.journal().find("participation"), std::string::npos);
  // With the last field true the refusal leads to the participation request, and the second list
  // request brings the one provided item.
  auto user = prefilled_data_task(settings(), std::nullopt, {"12345678901", 2025, true});
  ASSERT_TRUE(user) << user.error();
  EXPECT_EQ(user->size(), 1u);
  EXPECT_NE(eric_.journal().find("participation"), std::string::npos);
}

// Follows the two steps in their order: the id from the request is the one passed to the unlock.
TEST_F(DataRetrieval, a_permission_request_answers_its_identifier_and_the_unlock_succeeds) {
  accept_notice();
  auto id = permission_request_task(settings(), std::nullopt, {"12345678901", "", "Muster", "1990-01-01"});
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, "antrag-1");
  EXPECT_NE(eric_.last_data().find("<DateninhaberOrdnungsbegriff>Muster</DateninhaberOrdnungsbegriff>"),
            std::string::npos);
  EXPECT_TRUE(permission_unlock_task(settings(), std::nullopt, {"antrag-1", "ABCD"}));
  // The library now answers without an id, so the exchange succeeds but the task has to report the
  // translated error.
  eric_.scenario("no_request_id=1\n");
  EXPECT_EQ(permission_request_task(settings(), std::nullopt, {"1", "A", "B", "1990-01-01"}).error(),
            i18n::translate("core-accounting.partnerRequestUnanswered"));
}

}  // namespace
}  // namespace moraven::elster_filing
