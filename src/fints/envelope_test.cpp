/*
 * Builds messages from a small fixed identity and checks the bytes, mostly by searching for
 * fragments. Segment numbers are read with a regular expression, so that a mistake shared by
 * builder and parser can't hide. The length test does use the parser, to open the data field and
 * read the PIN back. A fixed time point is passed where date and time matter.
 */
#include "fints/envelope.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "fints/codec.hpp"

namespace moraven::fints {
namespace {

using namespace std::chrono;

// Filled by position: bank code, user, PIN, system id, security function, dialog id, message
// number. All but the last are strings, so a changed field order would still compile and put
// values in the wrong place.
EnvelopeIdentity identity(std::string function = "999") {
  return {"12345678", "kunde", "geheim", "0", std::move(function), "0", 1};
}

// The reference points into the given vector, which must outlive it. A missing segment throws and
// so ends the test.
const FintsSegment& named(const std::vector<FintsSegment>& segments, std::string_view name) {
  for (const auto& s : segments)
    if (s.name == name) return s;
  throw std::runtime_error("no segment " + std::string(name));
}

// The segment numbers of the signed part, read with a pattern rather than our parser.
std::vector<std::string> heads(const std::string& message) {
  std::vector<std::string> out;
  // A head stands at the start, behind a closing quote, or behind an at sign. The last case finds
  // HNSHK, which follows directly on the length field of HNVSD.
  const std::regex head(R"((?:^|'|@)([A-Z]{5}:\d+:\d+))");
  for (auto it = std::sregex_iterator(message.begin(), message.end(), head); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

TEST(FintsEnvelope, WithoutOrderSegmentsTheClosingsAreNumberedThreeAndFour) {
  const auto message = build_fints_message(identity(), {}, std::nullopt);
  EXPECT_EQ(heads(message),
            (std::vector<std::string>{"HNHBK:1:3", "HNVSK:998:3", "HNVSD:999:1", "HNSHK:2:4", "HNSHA:3:2",
                                      "HNHBS:4:1"}));
  // The quote right behind the PIN shows that no TAN component was added.
  EXPECT_NE(message.find("++geheim'"), std::string::npos);
}

TEST(FintsEnvelope, OrderSegmentsAreNumberedAndAnEmptyBodyHasNoPlus) {
  const auto message =
      build_fints_message(identity("921"), {{"HKSPA", 1, ""}, {"HKTAN", 7, "4+HKIDN"}}, std::string("123456"));
  EXPECT_NE(message.find("'HKSPA:3:1'HKTAN:4:7+4+HKIDN'HNSHA:5:2+"), std::string::npos);
  // Of the two quotes the first ends HNSHA and the second HNVSD, which wraps it.
  EXPECT_NE(message.find("++geheim:123456''HNHBS:6:1+1'"), std::string::npos);
  EXPECT_NE(message.find("HNSHK:2:4+PIN:2+921+"), std::string::npos);
  EXPECT_NE(message.find("HNVSK:998:3+PIN:2+998"), std::string::npos);
}

TEST(FintsEnvelope, OnlyExactlyThreeNinesIsTheOneStepProfile) {
  // "99" and "9999" catch a comparison by prefix or by digit instead of by the whole text.
  for (const std::string function : {"99", "9999", "942"})
    EXPECT_NE(build_fints_message(identity(function), {}, std::nullopt).find("HNSHK:2:4+PIN:2+"), std::string::npos);
  EXPECT_NE(build_fints_message(identity("999"), {}, std::nullopt).find("HNSHK:2:4+PIN:1+999+"), std::string::npos);
}

TEST(FintsEnvelope, TheLengthsCountLatin1BytesOfEscapedValues) {
  auto who = identity();
  // The PIN becomes four bytes, E4 ? + F6, while the escaped UTF-8 text has six. Lengths taken
  // before transcoding would be too large.
  who.pin = "ä+ö";
  who.user = "a:b";
  who.dialog_id = "d'1";
  const auto message = build_fints_message(who, {{"HKTAB", 5, "0+A"}}, std::nullopt);
  // The PIN arrives as two Latin-1 bytes around an escaped plus.
  EXPECT_NE(message.find("++\xE4?+\xF6'"), std::string::npos);
  EXPECT_NE(message.find("+280:12345678:a?:b:S:0:0'"), std::string::npos);
  EXPECT_EQ(message.substr(0, 10), "HNHBK:1:3+");
  // The twelve digits of the length start at offset 10, right behind "HNHBK:1:3+".
  EXPECT_EQ(std::stoull(message.substr(10, 12)), message.size());
  EXPECT_NE(message.find("+300+d?'1+1'"), std::string::npos);

  const auto segments = parse_fints_message(message);
  ASSERT_TRUE(segments);
  const auto& data = named(*segments, "HNVSD");
  // The searched text has 13 characters, so the first digit of the field's length is at at + 13
  // and the next at sign closes it.
  const auto at = message.find("HNVSD:999:1+@");
  const auto length_end = message.find('@', at + 13);
  EXPECT_EQ(std::stoull(message.substr(at + 13, length_end - at - 13)), data.elements[0][0].size());
  // The field's content is again a run of segments and needs a parse of its own. In HNSHA the PIN
  // is element 2, behind the reference and an empty element.
  const auto inner = parse_fints_message(data.elements[0][0]);
  ASSERT_TRUE(inner);
  EXPECT_EQ(segment_element(named(*inner, "HNSHA"), 2, 0), "ä+ö");
}

TEST(FintsEnvelope, ACharacterBeyondLatin1BecomesAFullStop) {
  auto who = identity();
  // The euro sign is U+20AC, above the U+00FF where Latin-1 ends.
  who.pin = "€1";
  EXPECT_NE(build_fints_message(who, {}, std::nullopt).find("++.1'"), std::string::npos);
}

TEST(FintsEnvelope, TheEncryptionHeadHoldsEightZeroBytesAndBothHeadsOneUtcInstant) {
  // One second before the new year, so a conversion to a zone ahead of UTC would show up as 2027.
  const auto at = sys_days{2026y / December / 31} + 23h + 59min + 59s;
  const auto message = build_fints_message(identity(), {}, std::nullopt, at);
  // The zero bytes are added as a counted string, because a literal would end at the first of
  // them.
  EXPECT_NE(message.find(std::string("+2:2:13:@8@") + std::string(8, '\0') + ":5:1+280:12345678:kunde:V:0:0+0'"),
            std::string::npos);
  EXPECT_NE(message.find("+1::0+1:20261231:235959+2:2:13"), std::string::npos);
  EXPECT_NE(message.find("+1+1:20261231:235959+1:999:1+6:10:16+"), std::string::npos);
}

TEST(FintsEnvelope, TheControlReferenceIsSharedBySignatureHeadAndClosingAndNewForEachMessage) {
  // Captures the reference in HNSHK and in HNSHA; the seven digits also hold the builder to its
  // range.
  const std::regex pattern(R"(HNSHK:2:4\+PIN:1\+999\+(\d{7})\+.*HNSHA:3:2\+(\d{7})\+\+)");
  std::smatch first, second;
  const auto one = build_fints_message(identity(), {}, std::nullopt);
  const auto two = build_fints_message(identity(), {}, std::nullopt);
  ASSERT_TRUE(std::regex_search(one, first, pattern));
  ASSERT_TRUE(std::regex_search(two, second, pattern));
  EXPECT_EQ(first[1], first[2]);
  // Two independent draws out of nine million values are equal so rarely that the test can rely on
  // them differing.
  EXPECT_NE(first[1], second[1]);
}

}  // namespace
}  // namespace moraven::fints
