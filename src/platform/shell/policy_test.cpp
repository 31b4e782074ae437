/*
 * Pins the rules of the policy functions with tables of concrete addresses, commands and paths.
 * Each table pairs what must pass with near misses that must not, so a loosened comparison shows
 * up as a failing row. The tests call pure functions and need neither a window nor files on disk.
 */
#include "platform/shell/policy.hpp"

#include <gtest/gtest.h>

namespace moraven::platform::shell {
namespace {

// Covers both directions of each rule: upper case in scheme and host is still internal, while
// another host on the same scheme is refused. Plain http is refused even for localhost, and "tel:"
// is no navigation target although the opener accepts it.
TEST(Navigation, classifies_addresses_by_scheme_and_host) {
  struct Case {
    const char* address;
    NavigationClass expected;
  };
  const Case cases[] = {
      {"app://localhost/index.html", NavigationClass::internal},
      {"app://localhost/", NavigationClass::internal},
      {"APP://LOCALHOST/help", NavigationClass::internal},
      {"app://elsewhere/index.html", NavigationClass::refused},
      {"about:srcdoc", NavigationClass::internal},
      {"https://www.moraven.de/hilfe", NavigationClass::external},
      {"mailto:steuer@example.de", NavigationClass::external},
      {"http://example.com/", NavigationClass::refused},
      {"http://localhost/", NavigationClass::refused},
      {"about:blank", NavigationClass::refused},
      {"data:text/html,hi", NavigationClass::refused},
      {"blob:app://localhost/1234", NavigationClass::refused},
      {"file:///etc/passwd", NavigationClass::refused},
      {"tel:+4930123", NavigationClass::refused},
      {"index.html", NavigationClass::refused},
      {"", NavigationClass::refused},
  };
  // The address is streamed into the message so that a failing row can be told from the others.
  for (const auto& c : cases) EXPECT_EQ(classify_navigation(c.address), c.expected) << c.address;
}

// The window "main" is made by the program too, but its label lacks the "render-" prefix, so its
// verdict comes from the address class alone.
TEST(Navigation, opens_outside_addresses_externally_and_keeps_the_page) {
  ViewIdentity main{"main", ViewMaker::program};
  EXPECT_EQ(guard_navigation(main, "app://localhost/index.html"), NavigationVerdict::allow);
  EXPECT_EQ(guard_navigation(main, "https://example.com/"), NavigationVerdict::open_externally);
  EXPECT_EQ(guard_navigation(main, "mailto:a@b.de"), NavigationVerdict::open_externally);
  EXPECT_EQ(guard_navigation(main, "http://example.com/"), NavigationVerdict::refuse);
  EXPECT_EQ(guard_navigation(main, "about:blank"), NavigationVerdict::refuse);
}

// Both conditions are needed: the maker must be the program and the label must start with
// "render-".
TEST(Navigation, lets_only_render_views_the_program_made_go_anywhere) {
  EXPECT_EQ(guard_navigation({"render-7", ViewMaker::program}, "http://example.com/"),
            NavigationVerdict::allow);
  EXPECT_EQ(guard_navigation({"render-7", ViewMaker::program}, "data:text/html,x"), NavigationVerdict::allow);
  // A label of the page's choosing gains nothing.
  EXPECT_EQ(guard_navigation({"render-7", ViewMaker::page}, "http://example.com/"),
            NavigationVerdict::refuse);
  // "renderer" shares the first six letters but has no dash, so the ordinary rules apply and http
  // is refused.
  EXPECT_EQ(guard_navigation({"renderer", ViewMaker::program}, "http://example.com/"),
            NavigationVerdict::refuse);
}

// Takes samples from the table rather than all of it; the refused list mixes unlisted commands of
// known plug-ins with plug-ins that have no entry.
TEST(Permissions, grant_only_the_listed_plugin_commands_to_the_main_window) {
  for (const char* allowed :
       {"plugin:dialog|open", "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
        "plugin:fs|read_dir", "plugin:fs|watch", "plugin:app|version", "plugin:deep-link|get_current",
        "plugin:webview|set_webview_zoom", "plugin:window|internal_toggle_maximize",
        "plugin:notification|notify", "plugin:path|basename", "plugin:resources|close",
        "plugin:event|listen"}) {
    EXPECT_TRUE(plugin_command_granted("main", true, allowed)) << allowed;
  }
  // The last three entries are malformed: one has no bar, one lacks the "plugin:" prefix and one
  // names an empty plug-in.
  for (const char* refused :
       {"plugin:dialog|save", "plugin:dialog|message", "plugin:dialog|confirm", "plugin:fs|read_file",
        "plugin:fs|write_file", "plugin:window|set_title", "plugin:updater|check",
        "plugin:webview|create_webview", "plugin:opener|open_path", "plugin:shell|execute", "plugin:dialog",
        "dialog|open", "plugin:|open"}) {
    EXPECT_FALSE(plugin_command_granted("main", true, refused)) << refused;
  }
  // A listed command is still refused when the window has another label or the page is not an
  // embedded one.
  EXPECT_FALSE(plugin_command_granted("render-1", true, "plugin:dialog|open"));
  EXPECT_FALSE(plugin_command_granted("main", false, "plugin:dialog|open"));
}

// The refused list includes an upper-case scheme, because the opener compares prefixes exactly,
// and the program's own "moraven:" scheme.
TEST(Permissions, the_opener_takes_http_https_mailto_and_tel_links) {
  for (const char* allowed :
       {"https://www.moraven.de", "http://www.moraven.de/hilfe", "mailto:a@b.de?subject=x", "tel:+49301234"})
    EXPECT_TRUE(opener_url_allowed(allowed)) << allowed;
  for (const char* refused : {"file:///etc/passwd", "HTTPS://upper.example", "ftp://example.com/",
                              "javascript:1", "data:text/html,x", "sms:+49301234", "moraven://capture", ""})
    EXPECT_FALSE(opener_url_allowed(refused)) << refused;
}

// The click values stand in the order new window, button, Ctrl or Shift. Either the first or the
// last is enough together with button 1, and the address must be in the opener's scope as well.
TEST(Permissions, links_for_a_new_window_clicked_with_the_primary_button_go_to_the_system_program) {
  struct Case {
    const char* address;
    LinkClick click;
    bool system;
  } cases[] = {
      {"http://www.example.com/", {true, 1, false}, true},
      {"https://www.example.com/", {false, 1, true}, true},
      {"tel:+49301234", {true, 1, false}, true},
      {"mailto:a@b.de", {false, 1, true}, true},
      // An ordinary click follows the navigation rules.
      {"http://www.example.com/", {false, 1, false}, false},
      {"https://www.example.com/", {true, 2, false}, false},  // the middle button
      {"https://www.example.com/", {true, 0, false}, false},  // no mouse
      {"file:///etc/passwd", {true, 1, false}, false},
      {"app://localhost/index.html", {true, 1, false}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(link_opens_in_system_program(c.address, c.click), c.system) << c.address;
}

// The denied paths show that the database is recognised in any folder and that a backup folder is
// denied itself as well as everything below it.
TEST(Permissions, file_system_commands_never_reach_the_database_or_the_backups) {
  for (const char* denied :
       {"/home/u/Moraven/moraven.sqlite3", "/home/u/Moraven/moraven.sqlite3-wal",
        "/home/u/Moraven/moraven.sqlite3-shm", "/home/u/Moraven/.hidden/deep/moraven.sqlite3",
        "/home/u/Moraven/.backup-2024", "/home/u/Moraven/.backup-x/a", "/home/u/Moraven/Sicherungen",
        "/home/u/Moraven/Sicherungen/2024/a.zip"}) {
    EXPECT_TRUE(fs_path_denied(denied)) << denied;
  }
  // Near misses: a further ending after the database name, and "backup-2024" without the leading
  // dot.
  for (const char* allowed : {"/home/u/Moraven", "/home/u/Moraven/Belege/a.pdf",
                              "/home/u/Moraven/moraven.sqlite3.txt", "/home/u/Moraven/backup-2024"}) {
    EXPECT_FALSE(fs_path_denied(allowed)) << allowed;
  }
}

// The size check makes any edit of the base policy's length a deliberate one, and without hashes
// the base must come back unchanged.
TEST(Policy, the_security_policy_carries_the_script_hashes_in_script_src) {
  EXPECT_EQ(content_security_policy_base.size(), 231u);
  EXPECT_EQ(content_security_policy(""), content_security_policy_base);
  auto policy = content_security_policy("'sha256-abc=' 'sha256-def='");
  // Searching up to "; img-src" proves that the hashes end the script-src directive and have not
  // slipped into the next one.
  EXPECT_NE(policy.find("script-src 'self' 'wasm-unsafe-eval' 'sha256-abc=' 'sha256-def='; img-src"),
            std::string::npos);
}

}  // namespace
}  // namespace moraven::platform::shell
