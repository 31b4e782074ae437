#pragma once
// The WebDAV provider ("Nextcloud / WebDAV"): the vault as one flat folder of
// objects on the user's own server. The connection record is checked into a
// target (the folder's address and the login); every request goes through
// one sender with Basic authentication; an object is written under a
// temporary name and moved into place without overwriting.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/auth.hpp"
#include "cloud/index.hpp"
#include "core/result.hpp"
#include "platform/http/http.hpp"

namespace moraven::cloud {

struct WebdavTarget {
  std::string folder_url;  // absolute, ending in "/"
  Configuration configuration;
  std::shared_ptr<const CloudAuth> auth;
};

[[nodiscard]] Result<WebdavTarget> check_webdav_address(std::shared_ptr<const CloudAuth> auth,
                                                        const Configuration& configuration);
// The URL of an object of the folder (the folder itself for an empty name).
[[nodiscard]] Result<std::string> check_webdav_object_name(const WebdavTarget& target, std::string_view name);
// One request; any status comes back, only a transport failure is an error.
[[nodiscard]] Result<platform::http::Answer> webdav_request(const WebdavTarget& target,
                                                            platform::http::Method method, std::string_view name,
                                                            const std::vector<platform::http::Header>& headers,
                                                            std::string body, std::uint64_t limit = 65536);
[[nodiscard]] Result<std::string> webdav_get(const WebdavTarget& target, std::string_view name, std::uint64_t limit);
// PUT under a temporary name, then MOVE onto the name without overwriting; an
// object already there must hold the same bytes.
[[nodiscard]] Status webdav_put_and_move(const WebdavTarget& target, std::string_view name, const std::string& bytes);
// "core-storage.webdavStatus" with the status and its hint.
std::string webdav_status_hint(long status);
// The stored connection checked into a target; "core-storage.webdavSignInAgain" without one.
[[nodiscard]] Result<WebdavTarget> webdav_configuration_for_sync(std::shared_ptr<const CloudAuth> auth);

// The folder's entity tag (none when it has none).
[[nodiscard]] Result<std::optional<std::string>> webdav_etag(const WebdavTarget& target);
// Every vault object of the folder with its size and entity tag.
[[nodiscard]] Result<std::vector<CloudObject>> webdav_listing(const WebdavTarget& target);
[[nodiscard]] Result<std::vector<CloudObject>> parse_webdav_multistatus(const WebdavTarget& target,
                                                                        std::string_view body);

}  // namespace moraven::cloud
