// Adopting a staged backup database: it is read back the way the interface
// will read it, so a database whose trash or partners do not read is refused
// before anything is swapped in.
#include "backup/adoption.hpp"

#include <gtest/gtest.h>

#include "backup/test_support.hpp"
#include "database/settings.hpp"
#include "database/workspace_database.hpp"
#include "i18n/translate.hpp"
#include "testing/temp_dir.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::backup {
namespace {

using namespace test;

TEST(Adoption, a_database_that_does_not_read_back_is_refused_with_the_readers_text) {
  struct Case {
    const char* name;
    const char* damage;
    std::string error;
  };
  const Case cases[] = {
      {"trash", "UPDATE receipts SET deleted_at = 'yesterday'",
       i18n::translate("core-receipts.trashTimeInvalid")},
      {"none", "SELECT 1", ""},
  };
  for (const Case& c : cases) {
    testing::TempWorkspace ws;
    add_receipt(ws.storage(), ws.root(), "ffffffff-0000-4000-8000-000000000001", "a.pdf", "%PDF a");
    testing::TempDir staging;
    {
      auto guard = ws.storage().lock_connection_for_swap();
      ASSERT_TRUE(database::write_setting(guard.connection(), "storage_root", ws.root().string()));
      ASSERT_TRUE(guard.connection().execute(c.damage));
      ASSERT_TRUE(database::copy_database_to(guard.connection(), staging / "moraven.sqlite3"));
    }
    const auto hashes =
        std::map<std::string, std::string>{{"originals/2025/a.pdf", storage::sha256_hex("%PDF a")}};
    auto adopted = adopt_backup_database(staging.path(), ws.root(), {}, hashes, AdoptionMode::recover,
                                         MissingOriginals::refused);
    if (c.error.empty()) {
      EXPECT_TRUE(adopted) << c.name << ": " << adopted.error();
    } else {
      ASSERT_FALSE(adopted) << c.name;
      EXPECT_EQ(adopted.error(), c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace moraven::backup
