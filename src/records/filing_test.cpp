/*
 * Checks the JSON form of `Filing` by round trips against literals and by inputs that have to be
 * refused. The tests start from one shortest text and then fill in the optional members, reorder
 * the keys or append a bad one.
 */
#include "records/filing.hpp"

#include <gtest/gtest.h>

#include <string>

#include "records/form_test_support.hpp"

namespace moraven::records {
namespace {

using testing::rewrite;
using testing::text_refusal;

// Holds just the keys that cannot be left out, in written order, so a round trip has to return it
// unchanged.
constexpr std::string_view kShortest =
    R"({"formatVersion":5,"eventId":"e","deviceId":"d","sentAt":"s","kind":"euer","period":"2025",)"
    R"("transferTicket":"t","recordSha256":"h"})";

TEST(FilingForm, leaves_out_absent_empty_and_false_members) {
  EXPECT_EQ(rewrite<Filing>(kShortest), kShortest);
  Filing full = *read_json<Filing>(kShortest);
  full.person = "p";
  full.protocolFile = "f.pdf";
  full.corrects = "c";
  full.reported = {"83:-12345"};
  full.revoked = true;
  EXPECT_EQ(
      write_json(full),
      R"({"formatVersion":5,"eventId":"e","deviceId":"d","person":"p","sentAt":"s","kind":"euer",)"
      R"("period":"2025","transferTicket":"t","recordSha256":"h","protocolFile":"f.pdf","corrects":"c",)"
      R"("reported":["83:-12345"],"revoked":true})");
}

TEST(FilingForm, reads_keys_in_any_order_nulls_and_the_array_form) {
  EXPECT_EQ(rewrite<Filing>(R"({"recordSha256":"h","transferTicket":"t","period":"2025","kind":"euer",)"
                            R"("sentAt":"s","deviceId":"d","eventId":"e","formatVersion":5,"person":null,)"
                            R"("protocolFile":null,"corrects":null})"),
            kShortest);
  // The thirteen elements follow the form's order; null, the empty list and false fill the places
  // of members left out above.
  EXPECT_EQ(rewrite<Filing>(R"([5,"e","d",null,"s","euer","2025","t","h",null,null,[],false])"), kShortest);
}

TEST(FilingForm, refuses_unknown_twice_given_missing_and_mistyped_members) {
  // Drops the closing brace so that the cases can append a key and close the object themselves.
  std::string body(kShortest.substr(0, kShortest.size() - 1));
  // Null suits an optional member but not the list `reported`; the last array has a fourteenth
  // element.
  for (std::string text : {body + R"(,"note":"x"})", body + R"(,"kind":"euer"})",
                           std::string(R"({"formatVersion":5,"eventId":"e"})"), body + R"(,"reported":null})",
                           body + R"(,"revoked":"yes"})",
                           std::string(R"([5,"e","d",null,"s","euer","2025","t","h",null,null,[],false,1])")})
    EXPECT_NE(text_refusal<Filing>(text), "read") << text;
}

}  // namespace
}  // namespace moraven::records
