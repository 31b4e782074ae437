/*
 * Feeds hand-written bank answers to the challenge readers. `answer` parses the text into
 * segments, `read_tan_challenge` turns them into the challenge shown to the user, and an accepted
 * one also stays in the dialog as `pending_challenge`.
 */
#include "fints/tan.hpp"

#include <gtest/gtest.h>

#include "fints/test_support.hpp"

namespace moraven::fints {
namespace {

using testing::answer;

TEST(FintsTan, ChallengeTextsLoseTheirMarkup) {
  // A leading break is trimmed and the two `<p>` before "Ende" give one line feed, while a tag
  // with attributes stays as text.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Erster Satz.<br>Zweiter Satz.", "Erster Satz.\nZweiter Satz."},
      {"Eins<br/>Zwei</BR >Drei", "Eins\nZwei\nDrei"},
      {"<br>Anfang<p><p>Ende", "Anfang\nEnde"},
      {"<b>fett</b> <i>kursiv</i> <u>u</u><ul><li>Punkt</li></ul>", "fett kursiv u\nPunkt"},
      {"a < b", "a < b"},
      {"<p class=\"x\">Text", "<p class=\"x\">Text"},
      {"  <br> Mitte  ", "Mitte"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean_challenge_text(in), out) << in;
}

TEST(FintsTan, AChallengeNeedsAReferenceAndATanCode) {
  FintsDialog dialog;
  EXPECT_FALSE(read_tan_challenge(dialog, answer("HIRMS:2:2+0030::TAN'HITAN:3:7+4++noref+Text'"),
                                  ChallengeOrigin::statements));
  EXPECT_FALSE(read_tan_challenge(dialog, answer("HIRMS:2:2+0020::ok'HITAN:3:7+4++REF+Text'"),
                                  ChallengeOrigin::statements));
  // The dialog is shared by the calls, so this shows that neither refusal left a pending challenge
  // behind.
  EXPECT_FALSE(dialog.pending_challenge);
  const auto shown = read_tan_challenge(dialog, answer("HIRMS:2:2+3955::App'HITAN:3:7+4++REF+nochallenge'"),
                                        ChallengeOrigin::initialisation);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->decoupled);
  EXPECT_EQ(shown->text, "");
  ASSERT_TRUE(dialog.pending_challenge);
  EXPECT_EQ(dialog.pending_challenge->order_reference, "REF");
  EXPECT_EQ(dialog.pending_challenge->origin, ChallengeOrigin::initialisation);
}

TEST(FintsTan, OnlyAWellFormedImageOfTheThreeTypesIsShown) {
  const auto image = [](std::string type, std::string data, int declared) {
    std::string field;
    // Lengths are two bytes, high byte first: "image/png" gives 0x00 0x09.
    field += static_cast<char>(type.size() >> 8);
    field += static_cast<char>(type.size() & 0xFF);
    field += type;
    field += static_cast<char>(declared >> 8);
    field += static_cast<char>(declared & 0xFF);
    field += data;
    // The count between the @ signs covers the whole field: 2 + 9 + 2 + 7 = 20 for the good image.
    return "HIRMS:2:2+0030::TAN'HITAN:3:7+4++REF+Scan+@" + std::to_string(field.size()) + "@" + field + "'";
  };
  FintsDialog dialog;
  const auto png = read_tan_challenge(dialog, answer(image("image/png", "PNGDATA", 7)), ChallengeOrigin::statements);
  ASSERT_TRUE(png && png->image);
  EXPECT_EQ(png->image->mime_type, "image/png");
  EXPECT_EQ(png->image->bytes, "PNGDATA");
  // An unlisted type, a declared length of 5 with one byte present, and an empty image each lose
  // the picture but keep the challenge.
  for (const auto& bad : {image("image/bmp", "X", 1), image("image/png", "X", 5), image("image/png", "", 0)}) {
    const auto shown = read_tan_challenge(dialog, answer(bad), ChallengeOrigin::statements);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->image);
  }
}

}  // namespace
}  // namespace moraven::fints
