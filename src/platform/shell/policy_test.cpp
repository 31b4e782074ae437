#include "platform/shell/policy.hpp"

#include <gtest/gtest.h>

namespace moraven::platform::shell {
namespace {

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
  for (const auto& c : cases) EXPECT_EQ(classify_navigation(c.address), c.expected) << c.address;
}

TEST(Navigation, opens_outside_addresses_externally_and_keeps_the_page) {
  ViewIdentity main{"main", ViewMaker::program};
  EXPECT_EQ(guard_navigation(main, "app://localhost/index.html"), NavigationVerdict::allow);
  EXPECT_EQ(guard_navigation(main, "https://example.com/"), NavigationVerdict::open_externally);
  EXPECT_EQ(guard_navigation(main, "mailto:a@b.de"), NavigationVerdict::open_externally);
  EXPECT_EQ(guard_navigation(main, "http://example.com/"), NavigationVerdict::refuse);
  EXPECT_EQ(guard_navigation(main, "about:blank"), NavigationVerdict::refuse);
}

TEST(Navigation, lets_only_render_views_the_program_made_go_anywhere) {
  EXPECT_EQ(guard_navigation({"render-7", ViewMaker::program}, "http://example.com/"),
            NavigationVerdict::allow);
  EXPECT_EQ(guard_navigation({"render-7", ViewMaker::program}, "data:text/html,x"), NavigationVerdict::allow);
  // A label of the page's choosing gains nothing.
  EXPECT_EQ(guard_navigation({"render-7", ViewMaker::page}, "http://example.com/"),
            NavigationVerdict::refuse);
  EXPECT_EQ(guard_navigation({"renderer", ViewMaker::program}, "http://example.com/"),
            NavigationVerdict::refuse);
}

TEST(Permissions, grant_only_the_listed_plugin_commands_to_the_main_window) {
  for (const char* allowed :
       {"plugin:dialog|open", "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
        "plugin:fs|read_dir", "plugin:fs|watch", "plugin:app|version", "plugin:deep-link|get_current",
        "plugin:webview|set_webview_zoom", "plugin:window|internal_toggle_maximize",
        "plugin:notification|notify", "plugin:path|basename", "plugin:resources|close",
        "plugin:event|listen"}) {
    EXPECT_TRUE(plugin_command_granted("main", true, allowed)) << allowed;
  }
  for (const char* refused :
       {"plugin:dialog|save", "plugin:dialog|message", "plugin:dialog|confirm", "plugin:fs|read_file",
        "plugin:fs|write_file", "plugin:window|set_title", "plugin:updater|check",
        "plugin:webview|create_webview", "plugin:opener|open_path", "plugin:shell|execute", "plugin:dialog",
        "dialog|open", "plugin:|open"}) {
    EXPECT_FALSE(plugin_command_granted("main", true, refused)) << refused;
  }
  EXPECT_FALSE(plugin_command_granted("render-1", true, "plugin:dialog|open"));
  EXPECT_FALSE(plugin_command_granted("main", false, "plugin:dialog|open"));
}

TEST(Permissions, the_opener_takes_only_https_and_mailto) {
  EXPECT_TRUE(opener_url_allowed("https://www.moraven.de"));
  EXPECT_TRUE(opener_url_allowed("mailto:a@b.de?subject=x"));
  EXPECT_FALSE(opener_url_allowed("http://www.moraven.de"));
  EXPECT_FALSE(opener_url_allowed("tel:+49301234"));
  EXPECT_FALSE(opener_url_allowed("file:///etc/passwd"));
  EXPECT_FALSE(opener_url_allowed("HTTPS://upper.example"));
}

TEST(Permissions, file_system_commands_never_reach_the_database_or_the_backups) {
  for (const char* denied :
       {"/home/u/Moraven/moraven.sqlite3", "/home/u/Moraven/moraven.sqlite3-wal",
        "/home/u/Moraven/moraven.sqlite3-shm", "/home/u/Moraven/.hidden/deep/moraven.sqlite3",
        "/home/u/Moraven/.backup-2024", "/home/u/Moraven/.backup-x/a", "/home/u/Moraven/Sicherungen",
        "/home/u/Moraven/Sicherungen/2024/a.zip"}) {
    EXPECT_TRUE(fs_path_denied(denied)) << denied;
  }
  for (const char* allowed : {"/home/u/Moraven", "/home/u/Moraven/Belege/a.pdf",
                              "/home/u/Moraven/moraven.sqlite3.txt", "/home/u/Moraven/backup-2024"}) {
    EXPECT_FALSE(fs_path_denied(allowed)) << allowed;
  }
}

TEST(Policy, the_security_policy_carries_the_script_hashes_in_script_src) {
  EXPECT_EQ(content_security_policy_base.size(), 231u);
  EXPECT_EQ(content_security_policy(""), content_security_policy_base);
  auto policy = content_security_policy("'sha256-abc=' 'sha256-def='");
  EXPECT_NE(policy.find("script-src 'self' 'wasm-unsafe-eval' 'sha256-abc=' 'sha256-def='; img-src"),
            std::string::npos);
}

}  // namespace
}  // namespace moraven::platform::shell
