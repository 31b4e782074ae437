// The transfer envelope, the declaration frame and the blocking hints.
#include "elster/envelope.hpp"

#include <gtest/gtest.h>

#include "elster/field_tree.hpp"

namespace moraven::elster {
namespace {

Sender sender() { return {"N", "S", "P", "C", "1121081508150", "DE123456789"}; }

TEST(ElsterEnvelope, the_test_marker_follows_the_process_step_only_in_checks) {
  TransferSettings settings{.manufacturerId = "74931", .creationDate = "20260410"};
  const EnvelopeHeader header{"ElsterAnmeldung", "UStVA", "F", "1121", std::nullopt};
  const auto plain = build_elster_envelope(header, sender(), settings, "<x/>");
  EXPECT_NE(plain.find("<Vorgang>send-Auth</Vorgang><HerstellerID>74931</HerstellerID>"), std::string::npos);
  EXPECT_NE(plain.find("<DatenLieferant>N;S;P;C</DatenLieferant>"), std::string::npos);
  EXPECT_NE(plain.find("<Nutzdaten><x/></Nutzdaten>"), std::string::npos);
  EXPECT_TRUE(plain.starts_with(R"(<?xml version="1.0" encoding="UTF-8"?><Elster xmlns="http://www.elster.de/elsterxml/schema/v11">)"));
  settings.testMarker = true;
  const auto tested = build_elster_envelope(header, sender(), settings, "<x/>");
  EXPECT_NE(tested.find("<Vorgang>send-Auth</Vorgang><Testmerker>700000004</Testmerker><HerstellerID>"),
            std::string::npos);
  const EnvelopeHeader targeted{"ElsterDatenabholung", "X", "L", "CS", "CS"};
  settings.testMarker = false;
  EXPECT_NE(build_elster_envelope(targeted, sender(), settings, "")
                .find(R"(<Vorgang>send-Auth</Vorgang><Empfaenger id="L"><Ziel>CS</Ziel></Empfaenger><HerstellerID>)"),
            std::string::npos);
}

TEST(ElsterEnvelope, a_declaration_goes_to_the_tax_office_of_its_tax_number) {
  const auto data = build_declaration_data({"USt", "ust", "50"}, 2026, "<C/>", "", std::nullopt, sender(),
                                           {.manufacturerId = "74931"});
  EXPECT_EQ(data.dataKindVersion, "USt_2026");
  EXPECT_NE(data.xml.find(R"(<Empfaenger id="F">1121</Empfaenger>)"), std::string::npos);
  EXPECT_NE(data.xml.find(R"(<E50 xmlns="http://finkonsens.de/elster/elstererklaerung/ust/e50/v2026" version="2026"><C/><Vorsatz><Unterfallart>50</Unterfallart><Vorgang>01</Vorgang><StNr>1121081508150</StNr><Zeitraum>2026</Zeitraum><AbsName>N</AbsName>)"),
            std::string::npos);
  EXPECT_NE(data.xml.find("<Rueckuebermittlung><Bescheid>2</Bescheid></Rueckuebermittlung></Vorsatz></E50>"),
            std::string::npos);
  Sender short_number = sender();
  short_number.taxNumber = "112";
  EXPECT_NE(build_declaration_data({"EUER", "euer", "77"}, 2025, "", "", std::nullopt, short_number, {})
                .xml.find(R"(<Empfaenger id="F"></Empfaenger>)"),
            std::string::npos);
}

TEST(ElsterEnvelope, only_a_hint_that_asks_for_action_blocks) {
  VatStatement statement;
  statement.hints.push_back({.message = "first", .severity = tax::VatHintSeverity::info});
  EXPECT_FALSE(first_blocking_hint_error(statement));
  statement.hints.push_back({.message = "second", .severity = tax::VatHintSeverity::action});
  const auto blocked = first_blocking_hint_error(statement);
  ASSERT_TRUE(blocked);
  EXPECT_NE(blocked->find("second"), std::string::npos);
  EXPECT_EQ(blocked->find("first"), std::string::npos);
  EXPECT_FALSE(incomplete_message(std::nullopt));
}

TEST(ElsterFieldTree, paths_share_their_open_parents) {
  EXPECT_EQ(render_field_tree({{"A/B/x", "1"}, {"A/B/y", "2"}, {"A/C/z", "3"}}),
            "<A><B><x>1</x><y>2</y></B><C><z>3</z></C></A>");
  EXPECT_EQ(render_field_tree({{"G/Einz#0/n", "a"}, {"G/Einz#1/n", "b"}, {"G/Sum/s", "c"}}),
            "<G><Einz><n>a</n></Einz><Einz><n>b</n></Einz><Sum><s>c</s></Sum></G>");
  EXPECT_EQ(render_field_tree({{"A/y", "1"}, {"x", "2"}}), "<A><y>1</y></A><x>2</x>");
  EXPECT_EQ(render_field_tree({{"v", "&<>"}, {"w", "   "}}), "<v>&amp;&lt;&gt;</v><w></w>");
  EXPECT_EQ(render_field_tree({}), "");
  EXPECT_EQ(element_name_of("Einz#3"), "Einz");
}

}  // namespace
}  // namespace moraven::elster
