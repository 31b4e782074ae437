/*
 * Loads the Otto library at run time and downloads the documents of tax notices through it.
 * download_notice_files opens one OttoContext with open_otto and passes it to otto_download for
 * one object after another. Entry points are looked up by name through the context, and
 * otto_error_text turns the library's integer codes into failures. The context owns the library,
 * the instance and the certificate, so it must outlive the calls made through its function
 * pointers.
 */
#include "eric/otto.hpp"

#include <dlfcn.h>

#include "diagnostics/redaction.hpp"
#include "i18n/translate.hpp"

namespace moraven::eric {

namespace fs = std::filesystem;

namespace {

// dlerror returns the pending error and clears it, so callers clear it before their own dl call;
// otherwise an older failure could be taken for this one. The system's own text is not passed on,
// just whether there was one.
std::string loader_text(const char* what) {
  const char* error = ::dlerror();
  if (error == nullptr) return std::string(what) + " failed, but system did not report the error";
  return std::string(what) + " failed";
}

Status status_of(const OttoContext& context, int code) { return otto_error_text(context, code); }

}  // namespace

// Nulls the source's three members, so its destructor stops at the library test and nothing is
// released twice.
OttoContext::OttoContext(OttoContext&& other) noexcept
    : library_(std::exchange(other.library_, nullptr)),
      instance_(std::exchange(other.instance_, nullptr)),
      certificate_(std::exchange(other.certificate_, nullptr)) {}

OttoContext::~OttoContext() {
  if (library_ == nullptr) return;
  // The order matters: the certificate was opened in the instance, so it closes first, and both
  // release functions live in the library, so unloading comes last. If a release function cannot
  // be found, that step is skipped and the library is still unloaded.
  if (certificate_ != nullptr) {
    if (auto close = function<OttoZertifikatSchliessenFn>("OttoZertifikatSchliessen")) (*close)(certificate_);
  }
  if (instance_ != nullptr) {
    if (auto free = function<OttoInstanzFreigebenFn>("OttoInstanzFreigeben")) (*free)(instance_);
  }
  ::dlclose(library_);
}

Result<void*> OttoContext::symbol(const char* name) const {
  ::dlerror();
  void* address = ::dlsym(library_, name);
  if (address == nullptr) return fail(loader_text("GetProcAddress"));
  return address;
}

// Code 0 is success. Code 5 with a text gives "Der Empfang wurde abgebrochen. (5)"; code 7 without
// one gives "Otto error 7". A failed lookup of the text function also ends in the fallback, so the
// number is not lost.
Status otto_error_text(const OttoContext& context, int code) {
  if (code == 0) return {};
  const std::string fallback = "Otto error " + std::to_string(code);
  auto describe = context.function<OttoHoleFehlertextFn>("OttoHoleFehlertext");
  if (!describe) return fail(fallback);
  const char* text = (*describe)(code);
  if (text == nullptr) return fail(fallback);
  return fail(diagnostics::valid_utf8(text) + " (" + std::to_string(code) + ")");
}

Result<OttoContext> open_otto(const fs::path& program_folder, const CertificateSource& source,
                              const fs::path& log_folder) {
  const fs::path file = program_folder / kOttoLibraryName;
  ::dlerror();
  // RTLD_NOW resolves the library's function references here, so a missing dependency fails at
  // load and not in the middle of a download. RTLD_LOCAL keeps its symbols out of the lookup of
  // libraries loaded later.
  void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return fail("Otto could not be loaded: " + loader_text("LoadLibraryExW"));
  // Owns the library from here on; a failure below releases what was made.
  OttoContext context(library, nullptr);
  const CText log = TRY(CText::of(diagnostics::valid_utf8(log_folder.string())));
  const auto create = TRY(context.function<OttoInstanzErzeugenFn>("OttoInstanzErzeugen"));
  // The library writes the handle straight into the context, so a failure in the certificate steps
  // below still frees the instance.
  TRY(status_of(context, create(log.get(), nullptr, nullptr, context.instance_slot())));
  if (const auto* certificate = std::get_if<CertificateFile>(&source)) {
    const CText pin = TRY(CText::of(certificate->pin));
    const auto open = TRY(context.function<OttoZertifikatOeffnenAusBytesFn>("OttoZertifikatOeffnenAusBytes"));
    TRY(status_of(context, open(context.instance(), reinterpret_cast<const unsigned char*>(certificate->bytes.data()),
                                static_cast<std::uint32_t>(certificate->bytes.size()), pin.get(),
                                context.certificate_slot())));
  } else {
    // An identity card has no file: the client's URL goes where a path would, and the password
    // stays null.
    const CText url = TRY(CText::of(eid_client_url(std::get<IdCard>(source).test)));
    const auto open = TRY(context.function<OttoZertifikatOeffnenFn>("OttoZertifikatOeffnen"));
    TRY(status_of(context, open(context.instance(), url.get(), nullptr, context.certificate_slot())));
  }
  return context;
}

Result<std::string> otto_download(const OttoContext& context, std::string_view object_id,
                                  std::string_view manufacturer_id) {
  const CText id = TRY(CText::of(object_id));
  const CText manufacturer = TRY(CText::of(manufacturer_id));
  // Every entry point is looked up before the buffer exists. From its creation to its release
  // there is no TRY, so no early return can leak the buffer or the transfer.
  const auto create = TRY(context.function<OttoRueckgabepufferErzeugenFn>("OttoRueckgabepufferErzeugen"));
  const auto release = TRY(context.function<OttoRueckgabepufferFreigebenFn>("OttoRueckgabepufferFreigeben"));
  const auto content = TRY(context.function<OttoRueckgabepufferInhaltFn>("OttoRueckgabepufferInhalt"));
  const auto size = TRY(context.function<OttoRueckgabepufferGroesseFn>("OttoRueckgabepufferGroesse"));
  const auto begin = TRY(context.function<OttoEmpfangBeginnenFn>("OttoEmpfangBeginnen"));
  const auto next = TRY(context.function<OttoEmpfangFortsetzenFn>("OttoEmpfangFortsetzen"));
  const auto end = TRY(context.function<OttoEmpfangBeendenFn>("OttoEmpfangBeenden"));

  OttoHandle buffer = nullptr;
  TRY(status_of(context, create(context.instance(), &buffer)));
  OttoHandle transfer = nullptr;
  // Holds the bytes so far, or the first error. Whoever stores an error in the loop must break at
  // once, because the next round reads received->size().
  Result<std::string> received = std::string();
  if (const int started = begin(context.instance(), id.get(), context.certificate(), manufacturer.get(), &transfer);
      started != 0) {
    received = fail(otto_error_text(context, started).error());
  } else if (transfer == nullptr) {
    received = fail(std::string("Otto: no transfer"));
  } else {
    while (true) {
      if (const int status = next(transfer, buffer); status != 0) {
        received = fail(otto_error_text(context, status).error());
        break;
      }
      const std::uint64_t chunk = size(buffer);
      // An empty buffer after a successful call marks the end of the object.
      if (chunk == 0) break;
      // Tested before appending, so the string never grows past the limit. Four chunks of
      // 16,777,216 bytes reach exactly 67,108,864 and pass; one byte more fails.
      if (chunk + received->size() > kOttoObjectLimit) {
        received = fail(std::string("Otto: object too large"));
        break;
      }
      const unsigned char* bytes = content(buffer);
      if (bytes == nullptr) {
        received = fail(std::string("Otto: empty buffer"));
        break;
      }
      received->append(reinterpret_cast<const char*>(bytes), chunk);
    }
  }
  int ended = 0;
  // Runs after a failed reception too, since a started transfer has to be ended whatever happened
  // to its data.
  if (transfer != nullptr) ended = end(transfer);
  release(buffer);
  // The reception's error comes before the end call's. If just the end fails, the complete bytes
  // are dropped and its code is reported.
  if (!received) return received;
  TRY(status_of(context, ended));
  return received;
}

Result<std::vector<std::optional<std::vector<std::string>>>> download_notice_files(
    const std::vector<std::vector<std::string>>& notice_files, const CertificateSource& source,
    const fs::path& log_folder, std::string_view manufacturer_id) {
  std::vector<std::optional<std::vector<std::string>>> out;
  // Returns before the library is looked for, so having no notices works without it installed.
  if (notice_files.empty()) return out;
  const auto folder = executable_folder();
  if (!folder) return fail(i18n::translate("core-accounting.elsterUnavailable"));
  // A failure here fails the whole call, while a failed download below costs just its own notice.
  const OttoContext context = TRY(open_otto(*folder, source, log_folder));
  for (const auto& files : notice_files) {
    std::vector<std::string> documents;
    bool complete = true;
    for (const auto& file : files) {
      auto bytes = otto_download(context, file, manufacturer_id);
      if (!bytes) {
        complete = false;
        break;
      }
      documents.push_back(std::move(*bytes));
    }
    // One entry per notice in input order, so callers can match by index. A notice without files
    // gives an empty list, which differs from nullopt for a failed one.
    out.push_back(complete ? std::optional(std::move(documents)) : std::nullopt);
  }
  return out;
}

}  // namespace moraven::eric
