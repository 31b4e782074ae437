/*
 * Checks the parts of the WebDAV provider that work without a server: building a folder address
 * from a configuration, wording a status code, refusing an object name and reading a multistatus
 * body given as text. The listing tests take their target from check_webdav_address, so hrefs are
 * judged against an address built by the provider itself. Expected errors are whole translated
 * messages, which tells one refusal from another.
 */
#include "cloud/webdav.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"

namespace moraven::cloud {
namespace {

std::shared_ptr<CloudAuth> auth() { return new_cloud_auth().value(); }

// The defaults form an acceptable login and folder, so a test spells out only the field it varies.
Configuration configuration(std::string endpoint, std::string folder = "Tresor", bool nextcloud = false) {
  return {std::move(endpoint), "anna", "geheim", std::move(folder), nextcloud};
}

TEST(WebdavAddress, the_folder_address_follows_the_endpoint_and_the_nextcloud_root) {
  // With the Nextcloud flag, "remote.php/dav/files/" and the user name go between the endpoint and
  // the folder.
  EXPECT_EQ(check_webdav_address(auth(), configuration("https://cloud.example/", "Tresor", true))->folder_url,
            "https://cloud.example/remote.php/dav/files/anna/Tresor/");
  // Spaces around the endpoint are dropped; inside a folder name, as in the last case, a space
  // becomes %20.
  EXPECT_EQ(check_webdav_address(auth(), configuration(" https://cloud.example/ "))->folder_url,
            "https://cloud.example/Tresor/");
  EXPECT_EQ(check_webdav_address(auth(), configuration("https://cloud.example:8443/dav"))->folder_url,
            "https://cloud.example:8443/dav/Tresor/");
  EXPECT_EQ(check_webdav_address(auth(), configuration("https://cloud.example/", "Mein Tresor"))->folder_url,
            "https://cloud.example/Mein%20Tresor/");
}

TEST(WebdavAddress, insecure_addresses_missing_logins_and_bad_folder_names_are_refused) {
  const std::string insecure = i18n::translate("core-storage.webdavAddressInsecure");
  // A query, a fragment or a user name inside an https address gets the same message as plain
  // http.
  for (const char* endpoint : {"http://cloud.example/", "https://cloud.example/?a=1", "https://cloud.example/#x",
                               "https://user@cloud.example/"})
    EXPECT_EQ(check_webdav_address(auth(), configuration(endpoint)).error(), insecure) << endpoint;
  EXPECT_EQ(check_webdav_address(auth(), configuration("not a url")).error(),
            i18n::translate("core-storage.webdavAddressInvalid"));
  Configuration no_password = configuration("https://cloud.example/");
  no_password.password.clear();
  EXPECT_EQ(check_webdav_address(auth(), no_password).error(), i18n::translate("core-storage.webdavLoginMissing"));
  // Basic authentication joins user name and password with a colon, so a colon in the name would
  // shift the split between them.
  Configuration colon = configuration("https://cloud.example/");
  colon.username = "an:na";
  EXPECT_EQ(check_webdav_address(auth(), colon).error(), i18n::translate("core-storage.webdavLoginMissing"));
  const std::string folder = i18n::translate("core-storage.webdavFolderNameInvalid");
  // The limit is tested from both sides: 100 characters pass, 101 do not. The other refused names
  // would leave the folder, add a level or be blank.
  EXPECT_TRUE(check_webdav_address(auth(), configuration("https://cloud.example/", std::string(100, 'a'))));
  for (const std::string& name : {std::string(101, 'a'), std::string("a/b"), std::string(".."), std::string(" ")})
    EXPECT_EQ(check_webdav_address(auth(), configuration("https://cloud.example/", name)).error(), folder) << name;
}

TEST(WebdavStatus, each_status_gets_its_hint) {
  auto hint = [](long status, const char* key) {
    return i18n::translate("core-storage.webdavStatus", {{"status", static_cast<std::int64_t>(status)},
                                                         {"hint", i18n::translate(key)}});
  };
  EXPECT_EQ(webdav_status_hint(401), hint(401, "core-storage.webdavHintLogin"));
  // In WebDAV a 409 typically means that a parent folder is missing, which fits the hint about the
  // address.
  EXPECT_EQ(webdav_status_hint(409), hint(409, "core-storage.webdavHintAddress"));
  EXPECT_EQ(webdav_status_hint(423), hint(423, "core-storage.webdavHintLocked"));
  EXPECT_EQ(webdav_status_hint(308), hint(308, "core-storage.webdavHintRedirect"));
  EXPECT_EQ(webdav_status_hint(300), hint(300, "core-storage.webdavHintOther"));
  EXPECT_EQ(check_webdav_object_name(*check_webdav_address(auth(), configuration("https://h/")), "..").error(),
            i18n::translate("core-storage.webdavObjectNameUnsafe"));
}

// The href and properties go in unescaped, so a caller must pass text that is already valid XML.
// The default status makes the properties count as found.
std::string response(const std::string& href, const std::string& props, const std::string& status = "HTTP/1.1 200 OK") {
  return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>" + props + "</d:prop><d:status>" + status +
         "</d:status></d:propstat></d:response>";
}

std::string multistatus(const std::string& responses) {
  return R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">)" + responses + "</d:multistatus>";
}

// The empty resourcetype marks a plain file; a folder would hold a collection element there.
const std::string kFile = "<d:getcontentlength>12</d:getcontentlength><d:getetag>\"e1\"</d:getetag><d:resourcetype/>";

TEST(WebdavListing, the_folder_and_ignored_files_are_skipped_and_objects_listed) {
  const auto target = check_webdav_address(auth(), configuration("https://h:8443/dav/")).value();
  const auto listed =
      parse_webdav_multistatus(
          target, multistatus(response("/dav/Tresor", "<d:resourcetype><d:collection/></d:resourcetype>") +
                              response("https://h:8443/dav/Tresor/xv1_dmF1bHQuanNvbg", kFile) +
                              response("/dav/Tresor/.moraven-upload-x", kFile) +
                              response("/dav/Tresor/xv1_bWFuaWZlc3QuanNvbg",
                                       "<d:getcontentlength>+5</d:getcontentlength><d:getetag>W/\"2\"</d:getetag>")))
          .value();
  // Two of the four responses drop out: the folder itself, sent without its final slash, and the
  // temporary upload. The two kept show that an absolute href and a path-only one both work.
  ASSERT_EQ(listed.size(), 2u);
  // The entity tag keeps its quotes, as the server sent it.
  EXPECT_EQ(listed[0], (CloudObject{"xv1_dmF1bHQuanNvbg", "xv1_dmF1bHQuanNvbg", "\"e1\"", std::nullopt, 12}));
  EXPECT_EQ(listed[1].size, 5u);
}

TEST(WebdavListing, anything_but_a_flat_folder_of_vault_objects_refuses_the_whole_listing) {
  const auto target = check_webdav_address(auth(), configuration("https://h/")).value();
  const std::string invalid = i18n::translate("core-storage.webdavListingInvalid");
  const std::string name = "/Tresor/xv1_dmF1bHQuanNvbg";
  // Each body breaks one rule: another host, a query, a space before the length, a negative
  // length, no 200 block, a nested folder, a repeated name, a wrong root element. The last would
  // be a valid empty listing without its DOCTYPE, so it shows that the parser refuses the
  // declaration.
  const std::string refused[] = {
      multistatus(response("https://other/Tresor/xv1_dmF1bHQuanNvbg", kFile)),
      multistatus(response(name + "?x=1", kFile)),
      multistatus(response(name, "<d:getcontentlength> 12</d:getcontentlength><d:getetag>e</d:getetag>")),
      multistatus(response(name, "<d:getcontentlength>-1</d:getcontentlength><d:getetag>e</d:getetag>")),
      multistatus(response(name, kFile, "HTTP/1.1 404 Not Found")),
      multistatus(response(name, kFile + "<d:resourcetype><d:collection/></d:resourcetype>")),
      multistatus(response(name, kFile) + response(name, kFile)),
      "<html/>",
      "<!DOCTYPE x><d:multistatus xmlns:d=\"DAV:\"/>",
  };
  for (const auto& body : refused) EXPECT_EQ(parse_webdav_multistatus(target, body).error(), invalid) << body;
  // A foreign file is refused under a message of its own that names the file, so the user can find
  // it.
  EXPECT_EQ(parse_webdav_multistatus(target, multistatus(response("/Tresor/notes.txt", kFile))).error(),
            i18n::translate("core-storage.cloudForeignFile", {{"file", "notes.txt"}}));
}

}  // namespace
}  // namespace moraven::cloud
