#pragma once
// One sync pass's context, and the three object operations every provider
// offers the pass: download one object within a cap, upload one vault entry,
// delete one indexed object.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/auth.hpp"
#include "cloud/index.hpp"
#include "cloud/webdav.hpp"
#include "core/result.hpp"
#include "storage/storage.hpp"

namespace moraven::cloud {

struct RunContext {
  CloudProvider provider = CloudProvider::webdav;
  std::shared_ptr<CloudAuth> auth;
  std::optional<WebdavTarget> webdav;  // the checked connection, for WebDAV only
  storage::Storage* storage = nullptr;
  // Receives the JSON text of each progress message.
  std::function<void(std::string_view)> progress;
};

// The target of a WebDAV run, or "core-storage.webdavNotConnected".
[[nodiscard]] Result<const WebdavTarget*> require_webdav_target(const RunContext& context);

// The object's bytes; more than `cap` fails, fewer or more than an announced
// size fails as incomplete.
[[nodiscard]] Result<std::string> download_cloud_object(const RunContext& context, const CloudObject& object,
                                                        const std::string& vault_path, std::uint64_t cap);
[[nodiscard]] Result<CloudObject> upload_cloud_object(const RunContext& context, const std::string& vault_path,
                                                      const std::string& bytes);
[[nodiscard]] Status delete_cloud_object(const RunContext& context, const CloudObject& object);

}  // namespace moraven::cloud
