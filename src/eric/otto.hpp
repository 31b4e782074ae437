#pragma once
// The tax administration's download library, loaded from the program's
// folder for one download step: an instance, the signing certificate opened
// in it, objects received in chunks into memory, everything released after.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "eric/library.hpp"
#include "eric/otto_abi.hpp"

namespace moraven::eric {

inline constexpr std::string_view kOttoLibraryName = "libotto.so";

class OttoContext {
 public:
  OttoContext(void* library, OttoHandle instance) : library_(library), instance_(instance) {}
  OttoContext(OttoContext&& other) noexcept;
  OttoContext& operator=(OttoContext&&) = delete;
  // Closes the certificate, frees the instance and unloads the library.
  ~OttoContext();

  template <class Fn>
  [[nodiscard]] Result<Fn> function(const char* name) const {
    void* address = TRY(symbol(name));
    return reinterpret_cast<Fn>(address);
  }
  [[nodiscard]] Result<void*> symbol(const char* name) const;

  OttoHandle instance() const { return instance_; }
  OttoHandle* instance_slot() { return &instance_; }
  OttoHandle certificate() const { return certificate_; }
  OttoHandle* certificate_slot() { return &certificate_; }

 private:
  void* library_;
  OttoHandle instance_;
  OttoHandle certificate_ = nullptr;
};

[[nodiscard]] Result<OttoContext> open_otto(const std::filesystem::path& program_folder,
                                            const CertificateSource& source, const std::filesystem::path& log_folder);
[[nodiscard]] Result<std::string> otto_download(const OttoContext& context, std::string_view object_id,
                                                std::string_view manufacturer_id);
[[nodiscard]] Status otto_error_text(const OttoContext& context, int code);

// The documents of each notice (its object identifiers in order), or none
// for a notice whose first failing document stopped it.
[[nodiscard]] Result<std::vector<std::optional<std::vector<std::string>>>> download_notice_files(
    const std::vector<std::vector<std::string>>& notice_files, const CertificateSource& source,
    const std::filesystem::path& log_folder, std::string_view manufacturer_id);

}  // namespace moraven::eric
