/*
 * Checks that a Dropbox sign-in without an app key fails and leaves nothing pending, and which
 * answers dropbox_error_is accepts.
 */
#include "cloud/sign_in.hpp"

#include <gtest/gtest.h>

#include "cloud/dropbox.hpp"
#include "cloud/services.hpp"
#include "i18n/translate.hpp"

namespace moraven::cloud {
namespace {

TEST(DropboxSignIn, without_the_apps_registration_no_sign_in_begins) {
  // Settings are shared by the whole process, so the defaults are put back in case another test
  // left a key.
  use_cloud_services(CloudServices{});
  auto auth = new_cloud_auth().value();
  EXPECT_EQ(begin_dropbox_sign_in(*auth).error(), i18n::translate("core-storage.dropboxClientIdMissing"));
  EXPECT_FALSE(auth->pending_dropbox.has_value());
}

TEST(DropboxErrors, only_a_409_with_the_summary_or_a_deeper_one_matches) {
  EXPECT_TRUE(dropbox_error_is(409, R"({"error_summary":"path/conflict/file/.."})", "path/conflict"));
  // "path/conflicting" begins with the wanted text but does not continue with a slash, so it is
  // another error.
  EXPECT_FALSE(dropbox_error_is(409, R"({"error_summary":"path/conflicting"})", "path/conflict"));
  EXPECT_FALSE(dropbox_error_is(404, R"({"error_summary":"path/conflict"})", "path/conflict"));
  EXPECT_FALSE(dropbox_error_is(409, "not json", "path/conflict"));
}

}  // namespace
}  // namespace moraven::cloud
