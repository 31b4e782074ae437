/*
 * Checks the HTML page made from a sample mail and then the PDF printed from it. The page test
 * needs no display and compares strings. The PDF test starts this same program again as a child,
 * which renders the mail, reads the result with pdftotext and pdfinfo, and then forces a timeout
 * to check the log entry. Both use the one mail below, so a change to it affects the expectations
 * of both.
 */
#include "platform/mail_pdf/mail_pdf.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "diagnostics/log.hpp"
#include "i18n/translate.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::platform::mail_pdf {
namespace {

// The sender's name carries markup to show that it is escaped, and one image id begins the other
// to test the replacement order. The remote image, script and refresh are things the body may
// contain but the PDF must not depend on.
constexpr std::string_view mail =
    "From: \"Anna <b>Bold</b>\" <anna@example.test>\r\n"
    "To: bob@example.test, Carl <carl@example.test>\r\n"
    "Subject: Rechnung 42\r\n"
    "Date: Tue, 03 Jun 2025 09:05:00 +0200\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/related; boundary=\"b\"\r\n\r\n"
    "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
    "<p>Betrag faellig</p><img src=\"cid:img1\"><img src=\"cid:img10\">"
    "<img src=\"https://remote.example.test/x.png\"><script>document.write('SCRIPTRAN')</script>"
    "<meta http-equiv=\"refresh\" content=\"0;url=https://elsewhere.example.test/\">\r\n"
    "--b\r\nContent-Type: image/gif\r\nContent-ID: <img1>\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "R0lGODlhAQABAAAAACw=\r\n"
    "--b\r\nContent-Type: image/jpeg\r\nContent-ID: <img10>\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "AAEC\r\n"
    "--b--\r\n";

TEST(MailPage, the_header_is_escaped_german_and_inline_images_become_data_addresses) {
  // English is set while the page is built, so the German labels expected below cannot come from
  // the interface language.
  i18n::set_interface_language(i18n::Language::en);
  auto page = mail_page_html(mail);
  // Switched before the first ASSERT, which leaves the test on failure and would otherwise keep
  // English for later tests.
  i18n::set_interface_language(i18n::Language::de);
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("<th style=\"text-align:left;padding-right:12px\">Von</th>"
                       "<td>Anna &lt;b&gt;Bold&lt;/b&gt; &lt;anna@example.test&gt;</td>"),
            std::string::npos)
      << *page;
  EXPECT_NE(page->find("<td>bob@example.test, Carl &lt;carl@example.test&gt;</td>"), std::string::npos);
  // The header says 09:05 +0200, and the time must appear unconverted, whatever zone the machine
  // is in.
  EXPECT_NE(page->find("<td>03.06.2025 09:05</td>"), std::string::npos);
  EXPECT_NE(page->find(">Betreff</th><td>Rechnung 42</td>"), std::string::npos);
  EXPECT_NE(page->find("src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\""), std::string::npos);
  // Fails if the shorter id is replaced first: the second image would then become the GIF's data
  // address followed by a 0.
  EXPECT_NE(page->find("src=\"data:image/jpeg;base64,AAEC\""), std::string::npos);
  EXPECT_EQ(page->find("cid:"), std::string::npos);
  EXPECT_EQ(escape_html("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d'");
  EXPECT_FALSE(mail_page_html("From: a@example.test\r\n\r\nplain only\r\n").has_value() &&
               mail_page_html("From: a@example.test\r\n\r\nplain only\r\n")->empty());
  // Without To, Date and Subject those rows must be missing altogether, not present with an empty
  // cell. This mail also has its HTML as the top part, without a multipart around it.
  auto only_from = mail_page_html("From: a@example.test\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n");
  ASSERT_TRUE(only_from);
  EXPECT_EQ(only_from->find(">An<"), std::string::npos);
}

// The rendering runs in a child of this test program: under a virtual
// display of its own when there is none, and without the leak check, since
// the window toolkit keeps its process-wide objects until the end.
TEST(MailPdf, a_hidden_web_view_prints_the_mail_to_an_a4_pdf_without_running_its_script) {
  // The variable tells the two roles apart. Without it the test only starts the child and judges
  // its exit status; with it the test does the rendering.
  if (std::getenv("MORAVEN_MAIL_PDF_CHILD") == nullptr) {
    bool display = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
    bool xvfb = std::system("command -v xvfb-run >/dev/null 2>&1") == 0;
    if (!display && !xvfb)
      GTEST_SKIP() << "neither a display nor xvfb-run is available; the PDF rendering is not tested";
    // The timeout ends a hanging child with a non-zero status, so the test fails instead of
    // blocking. The filter keeps the child to this one test.
    std::string command =
        "MORAVEN_MAIL_PDF_CHILD=1 ASAN_OPTIONS=detect_leaks=0 " + std::string(display ? "" : "xvfb-run -a ") +
        "timeout 120 /proc/" + std::to_string(::getpid()) +
        "/exe "
        "--gtest_filter=MailPdf.a_hidden_web_view_prints_the_mail_to_an_a4_pdf_without_running_its_script";
    // The program's path is resolved by the shell before the child starts. With process id 123 the
    // command becomes: exe=$(readlink /proc/123/exe) && ... timeout 120 "$exe" --gtest_filter=...
    command = "exe=$(readlink /proc/" + std::to_string(::getpid()) + "/exe) && " + command;
    // Searching with " --gtest" behind the path finds the second occurrence, not the one inside
    // readlink. Only the path is replaced, and the quotes keep one with spaces in one piece.
    command.replace(command.find("/proc/" + std::to_string(::getpid()) + "/exe --gtest"),
                    ("/proc/" + std::to_string(::getpid()) + "/exe").size(), "\"$exe\"");
    // A failed expectation in the child makes its exit status non-zero, which is how it reaches
    // this process.
    EXPECT_EQ(std::system(command.c_str()), 0) << "the rendering child failed";
    return;
  }
  auto pdf = render_mail_as_pdf(mail, nullptr);
  ASSERT_TRUE(pdf) << "no PDF was made";
  ASSERT_TRUE(pdf->starts_with("%PDF"));
  testing::TempDir dir;
  std::ofstream(dir / "m.pdf", std::ios::binary) << *pdf;
  ASSERT_EQ(
      std::system(("pdftotext -layout '" + (dir / "m.pdf").string() + "' '" + (dir / "m.txt").string() + "'")
                      .c_str()),
      0);
  std::ifstream in(dir / "m.txt");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("Rechnung 42"), std::string::npos) << text;
  EXPECT_NE(text.find("Betrag faellig"), std::string::npos) << text;
  // The angle brackets must be readable as text; unescaped, they would have turned into bold type
  // and vanished.
  EXPECT_NE(text.find("Anna <b>Bold</b>"), std::string::npos) << text;
  // The script would have written this word into the page, so its absence shows that it did not
  // run.
  EXPECT_EQ(text.find("SCRIPTRAN"), std::string::npos) << text;
  std::system(("pdfinfo '" + (dir / "m.pdf").string() + "' > '" + (dir / "info.txt").string() + "'").c_str());
  std::ifstream info_in(dir / "info.txt");
  std::string info((std::istreambuf_iterator<char>(info_in)), {});
  EXPECT_NE(info.find("595"), std::string::npos) << info;  // A4: 595 x 842 points

  // Without a report in time the result is none and the failure goes to the log.
  testing::TempDir config;
  auto log = diagnostics::open_diagnostics(config.path()).value();
  // A limit of zero gives up before the loop can load and print. This is the second rendering in
  // the process, so it uses the loop that is already running.
  EXPECT_FALSE(render_mail_as_pdf(mail, &log, std::chrono::milliseconds(0)));
  auto events = diagnostics::read_diagnostic_events(log.log_path()).value();
  // Exactly one entry: the first rendering was given no log, and the timeout is recorded once.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].area, "receipts");
  EXPECT_EQ(events[0].action, "mail-pdf");
  EXPECT_EQ(events[0].message, i18n::translate("core-mail.pdfRenderFailed"));
}

}  // namespace
}  // namespace moraven::platform::mail_pdf
