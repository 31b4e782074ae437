/*
 * Loads the ERiC shared library, looks up its exports by name and brackets each run between
 * EricInitialisiere and EricBeende. open_eric_in yields an EricLibrary that owns the loader
 * handle; with_eric_text then takes the process-wide lock, initialises, runs the caller's
 * operation and ends, while with_certificate_text wraps an operation in the same way around a
 * certificate handle. Failures come back as texts, worded by the library itself where it can. An
 * EricBuffer keeps a pointer to its EricLibrary, which must stay in place and outlive it.
 */
#include "eric/library.hpp"

#include <dlfcn.h>

#include <mutex>
#include <system_error>

#include "diagnostics/redaction.hpp"
#include "i18n/translate.hpp"
#include "platform/folders/known_folders.hpp"

namespace moraven::eric {

namespace fs = std::filesystem;

namespace {

// Guards the span from initialisation to end; marked failed for the rest of
// the process when an operation ends abnormally inside it.
struct EricLock {
  std::mutex mutex;
  bool failed = false;
};

// A function-local static is built on first use, even with several threads, and gives the process
// a single lock.
EricLock& eric_lock() {
  static EricLock lock;
  return lock;
}

constexpr std::string_view kPoisoned = "poisoned lock: another task failed inside";

// Reading dlerror also clears it. Its text is not passed on; its presence only picks the wording,
// such as "LoadLibraryExW failed".
std::string loader_text(const char* what) {
  const char* error = ::dlerror();
  if (error == nullptr) return std::string(what) + " failed, but system did not report the error";
  return std::string(what) + " failed";
}

}  // namespace

// A C function would stop reading at an inner NUL and see a shortened text, so such a text is
// refused with the zero-based position of the NUL.
Result<CText> CText::of(std::string_view text) {
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return fail("nul byte found in provided data at position: " + std::to_string(nul));
  }
  return CText(std::string(text));
}

EricLibrary::EricLibrary(std::string plugin_folder, void* handle, fs::path work_folder)
    : plugin_folder_(std::move(plugin_folder)), handle_(handle), work_folder_(std::move(work_folder)) {}

// Leaves null in the source, so only one of the two objects unloads the library.
EricLibrary::EricLibrary(EricLibrary&& other) noexcept
    : plugin_folder_(std::move(other.plugin_folder_)),
      handle_(std::exchange(other.handle_, nullptr)),
      work_folder_(std::move(other.work_folder_)) {}

EricLibrary::EricLibrary(EricLibrary&& other, fs::path work_folder) noexcept : EricLibrary(std::move(other)) {
  work_folder_ = std::move(work_folder);
}

// Pointers obtained from function() must not be called after this.
EricLibrary::~EricLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

// Clears an older loader error first, so that loader_text speaks about this lookup.
Result<void*> EricLibrary::symbol(const char* name) const {
  ::dlerror();
  void* address = ::dlsym(handle_, name);
  if (address == nullptr) return fail(loader_text("GetProcAddress"));
  return address;
}

// A moved-from buffer has a null handle and releases nothing. The release call is looked up
// through the library, which must still be loaded.
EricBuffer::~EricBuffer() {
  if (handle_ == nullptr) return;
  if (auto release = library_->function<EricRueckgabepufferFreigebenFn>("EricRueckgabepufferFreigeben")) {
    (*release)(handle_);
  }
}

// Follows the link to the running program, so the result does not depend on the current directory.
std::optional<fs::path> executable_folder() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

Result<fs::path> app_data_folder() { return platform::folders::data_folder(); }

Result<LoadedLibrary> load_eric_library(const fs::path& folder) {
  const fs::path file = folder / kEricLibraryName;
  ::dlerror();
  // RTLD_NOW resolves the library's undefined symbols here, so a missing one fails the load
  // instead of a later call. RTLD_LOCAL keeps its symbols from serving libraries loaded later.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return fail("ERiC could not be loaded: " + loader_text("LoadLibraryExW"));
  // The handle has no owner yet, so a failure here has to close it by hand.
  auto text = CText::of(folder.string());
  if (!text) {
    ::dlclose(handle);
    return fail(text.error());
  }
  return LoadedLibrary{text->text(), handle};
}

Result<EricLibrary> open_eric() { return open_eric_in(executable_folder()); }

Result<EricLibrary> open_eric_in(const std::optional<fs::path>& folder) {
  const std::string unavailable = i18n::translate("core-accounting.elsterUnavailable");
  if (!folder) return fail(unavailable);
  auto loaded = load_eric_library(*folder);
  if (!loaded) return fail(unavailable + " (" + loaded.error() + ")");
  // Owns the handle from here on, so every failure below unloads it.
  EricLibrary library(std::move(loaded->plugin_folder), loaded->handle, {});
  auto data = app_data_folder();
  if (!data) return fail(data.error());
  fs::path work = *data / "elster";
  std::error_code error;
  fs::create_directories(work, error);
  if (error) return fail(error.message());
  return EricLibrary(std::move(library), std::move(work));
}

// The operation must not start another run: the mutex is not recursive. Texts and functions are
// prepared before initialising, so a failure among them needs no end call.
Result<std::string> with_eric_text(const EricLibrary& library, const Operation<std::string>& operation) {
  EricLock& lock = eric_lock();
  std::unique_lock guard(lock.mutex);
  if (lock.failed) return fail(std::string(kPoisoned));
  const CText log_folder = TRY(CText::of(library.work_folder().string()));
  const auto initialise = TRY(library.function<EricInitialisiereFn>("EricInitialisiere"));
  const auto end = TRY(library.function<EricBeendeFn>("EricBeende"));
  const CText plugin_folder = TRY(CText::of(library.plugin_folder()));
  // A failed initialisation returns without EricBeende, and the lock stays usable.
  if (const int code = initialise(plugin_folder.get(), log_folder.get()); code != 0) {
    return fail(eric_error_text(library, code));
  }
  Result<std::string> result;
  // Only an exception marks the lock failed; an operation that returns an error passes through the
  // normal end. The flag is set while the mutex is still held.
  try {
    result = operation();
  } catch (...) {
    end();
    lock.failed = true;
    throw;
  }
  end();
  return result;
}

// The close function is looked up before anything is opened, so an opened handle can always be
// given back.
Result<std::string> with_certificate_text(const EricLibrary& library, const CertificateSource& source,
                                          const std::function<Result<std::string>(std::uint32_t)>& operation) {
  const auto close = TRY(library.function<EricCloseHandleToCertificateFn>("EricCloseHandleToCertificate"));
  std::uint32_t handle = 0;
  int code = 0;
  if (const auto* file = std::get_if<CertificateFile>(&source)) {
    const CText pin = TRY(CText::of(file->pin));
    const auto length = static_cast<std::uint32_t>(file->bytes.size());
    const auto open = TRY(library.function<EricZertifikatOeffnenAusBytesFn>("EricZertifikatOeffnenAusBytes"));
    code = open(&handle, reinterpret_cast<const unsigned char*>(file->bytes.data()), length, pin.get());
  } else {
    // For an identity card the path argument carries the address of the local eID client, and no
    // PIN is passed.
    const CText url = TRY(CText::of(eid_client_url(std::get<IdCard>(source).test)));
    const auto open = TRY(library.function<EricGetHandleToCertificateFn>("EricGetHandleToCertificate"));
    std::uint32_t pin_support = 0;
    code = open(&handle, &pin_support, url.get());
  }
  if (code != 0) return fail(eric_error_text(library, code));
  Result<std::string> result;
  try {
    result = operation(handle);
  } catch (...) {
    close(handle);
    throw;
  }
  close(handle);
  return result;
}

Result<EricBuffer> create_eric_buffer(const EricLibrary& library) {
  const auto create = TRY(library.function<EricRueckgabepufferErzeugenFn>("EricRueckgabepufferErzeugen"));
  EricBufferHandle handle = create();
  if (handle == nullptr) return fail(std::string("ERiC could not create a return buffer."));
  return EricBuffer(library, handle);
}

// Copies the text out, so it outlives the buffer. Null content counts as empty, not as an error.
Result<std::string> eric_buffer_text(const EricBuffer& buffer, const EricLibrary& library) {
  const auto content = TRY(library.function<EricRueckgabepufferInhaltFn>("EricRueckgabepufferInhalt"));
  const char* text = content(buffer.handle());
  if (text == nullptr) return std::string();
  return diagnostics::valid_utf8(text);
}

// Cannot fail: when any step does, the answer is the plain form, such as "ERiC error 610201016";
// otherwise it is the library's text with the code, as in "Die PIN ist falsch. (610201016)".
std::string eric_error_text(const EricLibrary& library, int code) {
  const std::string fallback = "ERiC error " + std::to_string(code);
  auto buffer = create_eric_buffer(library);
  if (!buffer) return fallback;
  auto describe = library.function<EricHoleFehlerTextFn>("EricHoleFehlerText");
  if (!describe) return fallback;
  if ((*describe)(code, buffer->handle()) != 0) return fallback;
  auto text = eric_buffer_text(*buffer, library);
  if (!text || text->empty()) return fallback;
  return *text + " (" + std::to_string(code) + ")";
}

std::string eid_client_url(bool test) {
  std::string url = "http://127.0.0.1:24727/eID-Client";
  if (test) url += "?testmerker=520000000";
  return url;
}

// Takes the same mutex as a run, so it must not be called from inside one.
void poison_eric_lock_for_test() {
  std::lock_guard guard(eric_lock().mutex);
  eric_lock().failed = true;
}

void clear_eric_lock_for_test() {
  std::lock_guard guard(eric_lock().mutex);
  eric_lock().failed = false;
}

}  // namespace moraven::eric
