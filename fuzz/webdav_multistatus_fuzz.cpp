// Feeds arbitrary bytes as a WebDAV server's answer to the folder listing
// (a PROPFIND multistatus). Nothing may crash; what is read are objects of
// the vault folder, each once, with a name and an entity tag.

#include <cstdlib>
#include <set>
#include <string>

#include "cloud/webdav.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  static const cloud::WebdavTarget target{"https://dav.example/remote.php/dav/files/anna/Moraven-Vault/", {}, nullptr};
  const auto objects = cloud::parse_webdav_multistatus(target, fuzz::text_of(data, size));
  if (!objects) return 0;
  std::set<std::string> names;
  for (const auto& object : *objects) {
    if (object.object_key.empty() || object.object_key.starts_with('/') || !object.checksum || object.checksum->empty())
      std::abort();
    if (!names.insert(object.object_key).second) std::abort();
  }
  return 0;
}
