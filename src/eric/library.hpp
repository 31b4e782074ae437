#pragma once
// The tax administration's client library, loaded from the program's folder
// for each operation and unloaded after it. Every operation runs between
// its initialisation and its end under one process-wide lock; functions are
// looked up by name each time; return buffers are released on every path.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.hpp"
#include "eric/eric_abi.hpp"

namespace moraven::eric {

// The library's file name in the program's folder.
inline constexpr std::string_view kEricLibraryName = "libericapi.so";

// A text handed to the library, with its terminating NUL.
class CText {
 public:
  [[nodiscard]] static Result<CText> of(std::string_view text);
  const char* get() const { return text_.c_str(); }
  const std::string& text() const { return text_; }

 private:
  explicit CText(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

class EricLibrary {
 public:
  EricLibrary(std::string plugin_folder, void* handle, std::filesystem::path work_folder);
  EricLibrary(EricLibrary&& other) noexcept;
  // The same library with its work folder.
  EricLibrary(EricLibrary&& other, std::filesystem::path work_folder) noexcept;
  EricLibrary& operator=(EricLibrary&&) = delete;
  ~EricLibrary();

  const std::string& plugin_folder() const { return plugin_folder_; }
  const std::filesystem::path& work_folder() const { return work_folder_; }

  // The exported function of that name; "GetProcAddress failed" when missing.
  template <class Fn>
  [[nodiscard]] Result<Fn> function(const char* name) const {
    void* address = TRY(symbol(name));
    return reinterpret_cast<Fn>(address);
  }
  [[nodiscard]] Result<void*> symbol(const char* name) const;

 private:
  std::string plugin_folder_;
  void* handle_;
  std::filesystem::path work_folder_;
};

struct CertificateFile {
  std::string_view bytes;
  std::string_view pin;
};
struct IdCard {
  bool test = false;
};
using CertificateSource = std::variant<CertificateFile, IdCard>;

// A return buffer; released when dropped.
class EricBuffer {
 public:
  EricBuffer(const EricLibrary& library, EricBufferHandle handle) : library_(&library), handle_(handle) {}
  EricBuffer(EricBuffer&& other) noexcept : library_(other.library_), handle_(std::exchange(other.handle_, nullptr)) {}
  EricBuffer& operator=(EricBuffer&&) = delete;
  ~EricBuffer();
  EricBufferHandle handle() const { return handle_; }

 private:
  const EricLibrary* library_;
  EricBufferHandle handle_;
};

std::optional<std::filesystem::path> executable_folder();
// The program's data folder, where the library's work folder "elster" lies.
[[nodiscard]] Result<std::filesystem::path> app_data_folder();

struct LoadedLibrary {
  std::string plugin_folder;
  void* handle = nullptr;
};
[[nodiscard]] Result<LoadedLibrary> load_eric_library(const std::filesystem::path& folder);

// The library from the program's folder.
[[nodiscard]] Result<EricLibrary> open_eric();
// The library from a given folder (the program's own, or a test's).
[[nodiscard]] Result<EricLibrary> open_eric_in(const std::optional<std::filesystem::path>& folder);

template <class T>
using Operation = std::function<Result<T>()>;

// One run: initialise, the operation, end; under the lock.
[[nodiscard]] Result<std::string> with_eric_text(const EricLibrary& library, const Operation<std::string>& operation);
template <class T>
[[nodiscard]] Result<T> with_eric(const EricLibrary& library, const std::function<Result<T>()>& operation) {
  std::optional<T> out;
  TRY(with_eric_text(library, [&]() -> Result<std::string> {
    out.emplace(TRY(operation()));
    return std::string();
  }));
  return std::move(*out);
}

// Opens the certificate for the operation and closes it after.
[[nodiscard]] Result<std::string> with_certificate_text(const EricLibrary& library, const CertificateSource& source,
                                                        const std::function<Result<std::string>(std::uint32_t)>& operation);
template <class T>
[[nodiscard]] Result<T> with_certificate(const EricLibrary& library, const CertificateSource& source,
                                         const std::function<Result<T>(std::uint32_t)>& operation) {
  std::optional<T> out;
  TRY(with_certificate_text(library, source, [&](std::uint32_t handle) -> Result<std::string> {
    out.emplace(TRY(operation(handle)));
    return std::string();
  }));
  return std::move(*out);
}

[[nodiscard]] Result<EricBuffer> create_eric_buffer(const EricLibrary& library);
[[nodiscard]] Result<std::string> eric_buffer_text(const EricBuffer& buffer, const EricLibrary& library);
std::string eric_error_text(const EricLibrary& library, int code);
std::string eid_client_url(bool test);

// Marks the lock failed as an abnormal end inside a run would (tests).
void poison_eric_lock_for_test();
void clear_eric_lock_for_test();

}  // namespace moraven::eric
