/*
 * Checks which contents of the feed file yield an address, by writing each one into a folder of
 * its own and reading it back.
 */
#include "updates/config.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_dir.hpp"

namespace moraven::updates {
namespace {

TEST(UpdateFeedFile, names_the_feed_only_when_it_holds_an_address) {
  struct Case {
    const char* content;  // nullptr: no file
    std::optional<std::string> feed;
  };
  const Case cases[] = {
      {nullptr, std::nullopt},
      {R"({"feed":"https://mirror.example.org/latest.json"})", "https://mirror.example.org/latest.json"},
      {R"({"feed":""})", std::nullopt},
      {R"({"feed":17})", std::nullopt},
      {R"(["https://mirror.example.org/latest.json"])", std::nullopt},
      {"{not json", std::nullopt},
  };
  for (const Case& c : cases) {
    testing::TempDir folder;
    // The stream is a temporary that closes at the end of this statement, so the content is on
    // disk before the next line reads it.
    if (c.content != nullptr) std::ofstream(folder.path() / "update-feed.json") << c.content;
    EXPECT_EQ(configured_feed_address(folder.path()), c.feed) << (c.content ? c.content : "(no file)");
  }
}

}  // namespace
}  // namespace moraven::updates
