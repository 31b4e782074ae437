#pragma once
// Header-only: a signing certificate made at test time with the openssl
// tool, as the PKCS#12 file a user exports from the tax portal.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace moraven::testing {

// The bytes of a fresh PKCS#12 file in `folder` protected by `pin`.
inline std::string make_pkcs12(const std::filesystem::path& folder, const std::string& pin) {
  const std::string key = (folder / "key.pem").string();
  const std::string cert = (folder / "cert.pem").string();
  const std::string out = (folder / "certificate.pfx").string();
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=Steuerpflichtig -days 2"
      " -keyout '" + key + "' -out '" + cert + "' >/dev/null 2>&1 && openssl pkcs12 -export -inkey '" + key +
      "' -in '" + cert + "' -out '" + out + "' -passout 'pass:" + pin + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a PKCS#12 file");
  std::filesystem::remove(key);
  std::ifstream file(out, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace moraven::testing
