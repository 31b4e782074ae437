/*
 * Feeds literal FinTS messages to the codec and compares the segments, versions, elements and
 * components that come out. Most tests call the plain parser; the envelope test goes through
 * parse_fints_answer, which also opens the data held in HNVSD. The return value and component
 * readers work on segments a parse has produced, so those tests parse first and then query the
 * result. No test shares state with another.
 */
#include "fints/codec.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"

namespace moraven::fints {
namespace {

using Components = std::vector<std::string>;

std::string invalid() { return i18n::translate("core-receipts.fintsAnswerInvalid"); }

TEST(FintsCodec, AMessageHeaderParsesIntoOneSegmentWithoutItsNumber) {
  // Of "HNHBK:1:3" the name and the version 3 are read back; the 1 between them is the segment
  // number. Elements start behind the first plus, each as its own list of components.
  const auto segments = parse_fints_message("HNHBK:1:3+000000000120+300+abc+1'");
  ASSERT_TRUE(segments);
  ASSERT_EQ(segments->size(), 1U);
  EXPECT_EQ((*segments)[0].name, "HNHBK");
  EXPECT_EQ((*segments)[0].version, 3U);
  EXPECT_EQ((*segments)[0].elements,
            (std::vector<Components>{{"000000000120"}, {"300"}, {"abc"}, {"1"}}));
}

TEST(FintsCodec, LineBreaksBetweenSegmentsAreSkippedAndKeptInsideAnElement) {
  // The line ends before B and C follow a closing quote and must not become part of the names. The
  // one between p and q stands inside an element and is data.
  const auto segments = parse_fints_message("A:1:1+x'\nB:2:1+y'\r\nC:3:1+p\r\nq'");
  ASSERT_TRUE(segments);
  ASSERT_EQ(segments->size(), 3U);
  EXPECT_EQ((*segments)[1].name, "B");
  EXPECT_EQ((*segments)[2].name, "C");
  EXPECT_EQ((*segments)[2].elements[0][0], "p\r\nq");
}

TEST(FintsCodec, AnEscapedSeparatorIsPartOfTheComponent) {
  const auto segments = parse_fints_message("A:1:1+a?+b?:c?'d???@e'");
  ASSERT_TRUE(segments);
  ASSERT_EQ(segments->size(), 1U);
  EXPECT_EQ((*segments)[0].elements, (std::vector<Components>{{"a+b:c'd?@e"}}));
}

TEST(FintsCodec, AByteFieldAtTheStartOfAComponentTakesItsBytesAsTheyAre) {
  // "@5@" takes the next five bytes, a+:'b, without looking for separators in them. In "x@5@c" the
  // at sign isn't the first character, so it is plain text. B has no plus behind its header and
  // therefore no elements.
  const auto segments = parse_fints_message("A:1:1+@5@a+:'b+x@5@c'B:2:1'");
  ASSERT_TRUE(segments);
  ASSERT_EQ(segments->size(), 2U);
  EXPECT_EQ((*segments)[0].elements, (std::vector<Components>{{"a+:'b"}, {"x@5@c"}}));
  EXPECT_TRUE((*segments)[1].elements.empty());
}

TEST(FintsCodec, AnAtSignWithoutAClosedLengthStaysText) {
  // The first has digits but no closing at sign, the second no digits, the third nothing at all
  // behind the sign.
  const auto segments = parse_fints_message("A:1:1+@12x+@y+@'");
  ASSERT_TRUE(segments);
  EXPECT_EQ((*segments)[0].elements, (std::vector<Components>{{"@12x"}, {"@y"}, {"@"}}));
}

TEST(FintsCodec, BrokenMessagesAreRefused) {
  // Among the cases, 4294967296 is 2^32, one more than a 32-bit version can hold, "x?" ends on an
  // escape with nothing to escape, and "@9@" announces nine bytes where four follow.
  for (const std::string_view bad : {"A:1+x'", "A+x'", ":1:1+x'", "A:1:x'", "A:1:-1'", "A:1:'", "A:1:+'",
                                     "A:1:4294967296'", "''", "A:1:1+x?", "A:1:1+@9@abc'"}) {
    const auto segments = parse_fints_message(bad);
    ASSERT_FALSE(segments) << bad;
    EXPECT_EQ(segments.error(), invalid());
  }
}

TEST(FintsCodec, AVersionMayCarryAPlusAndBytesAfterTheLastSegmentEndAreIgnored) {
  // The escaped plus makes the version text "+7", which reads as 7. B never gets its closing
  // quote, so it is dropped without an error.
  const auto segments = parse_fints_message("A:1:?+7'B:2:1+unfinished");
  ASSERT_TRUE(segments);
  ASSERT_EQ(segments->size(), 1U);
  EXPECT_EQ((*segments)[0].version, 7U);
  EXPECT_TRUE(parse_fints_message("no segment end")->empty());
  EXPECT_TRUE(parse_fints_message("")->empty());
}

TEST(FintsCodec, TheSeparatorLimitLetsTwoHundredThousandThrough) {
  // "A:1:1" has two separators, the closing "'" one more.
  std::string message = "A:1:1";
  message.append(kMaxFintsSeparators - 3, '+');
  message += "'";
  EXPECT_TRUE(parse_fints_message(message));
  // One more plus right behind the header takes the count to one above the limit.
  message.insert(5, "+");
  EXPECT_FALSE(parse_fints_message(message));
}

TEST(FintsCodec, EscapingPutsAQuestionMarkBeforeEachSyntaxCharacter) {
  // The ü is left as it is: escaping touches syntax characters and leaves transcoding to a later
  // step.
  EXPECT_EQ(escape_fints_value("a'b+c:d?e@fü"), "a?'b?+c?:d??e?@fü");
}

TEST(FintsCodec, TheEnvelopeIsOpenedInPlace) {
  const std::string inner = "HNSHK:2:4+x'HIRMG:3:2+0010::ok'HISPA:4:1+J:DE1'HNSHA:5:2+x'";
  const std::string message = "HNHBK:1:3+000000000000+300+d+1'HNVSK:998:3+PIN:1'HNVSD:999:1+@" +
                              std::to_string(inner.size()) + "@" + inner + "'HNHBS:6:1+1'";
  const auto segments = parse_fints_answer(message);
  ASSERT_TRUE(segments);
  std::vector<std::string> names;
  for (const auto& s : *segments) names.push_back(s.name);
  // HNVSD itself is gone from the list and its inner segments stand in its place, between HNVSK
  // and HNHBS.
  EXPECT_EQ(names, (std::vector<std::string>{"HNHBK", "HNVSK", "HNSHK", "HIRMG", "HISPA", "HNSHA", "HNHBS"}));
  // The two inner bytes "x?" end on an escape, and a broken inner part fails the whole answer.
  EXPECT_FALSE(parse_fints_answer("HNVSD:999:1+@2@x?'"));
  // Without a data element there is nothing to open, which gives an empty list and not an error.
  EXPECT_EQ(parse_fints_answer("HNVSD:999:1'")->size(), 0U);
}

TEST(FintsCodec, ReturnValuesAreReadInAnswerOrderAndBrokenOnesSkipped) {
  const auto segments = parse_fints_message("HIRMG:2:2+0030::TAN nötig+x::y'HIRMS:3:2:4+3040::Mehr:P1:P2+9999'");
  ASSERT_TRUE(segments);
  const auto values = answer_return_values(*segments);
  // The element starting with "x" has no numeric code and is left out. "9999" has a code alone and
  // is kept with an empty text.
  ASSERT_EQ(values.size(), 3U);
  EXPECT_EQ(values[0].code, 30U);
  EXPECT_EQ(values[1].code, 3040U);
  EXPECT_EQ(values[1].parameters, (std::vector<std::string>{"P1", "P2"}));
  EXPECT_EQ(values[2].code, 9999U);
  EXPECT_EQ(values[2].text, "");
  EXPECT_TRUE(has_return_code(*segments, 3040));
  EXPECT_FALSE(has_return_code(*segments, 20));
}

TEST(FintsCodec, ComponentTextIsReadAsLatin1) {
  const auto segments = parse_fints_message("A:1:1+\xE4::x'");
  ASSERT_TRUE(segments);
  EXPECT_EQ(segment_element((*segments)[0], 0, 0), "ä");
  // An empty component reads as none, just like a component or element that isn't there, so a
  // caller can't tell these cases apart.
  EXPECT_EQ(segment_element((*segments)[0], 0, 1), std::nullopt);
  EXPECT_EQ(segment_element((*segments)[0], 0, 2), "x");
  EXPECT_EQ(segment_element((*segments)[0], 0, 3), std::nullopt);
  EXPECT_EQ(segment_element((*segments)[0], 1, 0), std::nullopt);
}

}  // namespace
}  // namespace moraven::fints
