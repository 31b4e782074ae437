#pragma once
// The calls of the tax administration's client library as the program uses
// them: the exported names, their signatures, the parameter structures of a
// send and the processing flags. The stand-in library builds against the
// same declarations.

#include <cstdint>

namespace moraven::eric {

using EricBufferHandle = void*;

// How a send prints its transmission protocol.
struct EricPrintParameters {
  std::uint32_t version = 4;
  std::uint32_t preview = 0;
  std::uint32_t duplex = 0;
  const char* pdfName = nullptr;
  const char* footer = nullptr;
  void* pdfCallback = nullptr;
  void* pdfCallbackData = nullptr;
};

// How a send or retrieval signs: the opened certificate and its PIN (null
// for an identity-card login).
struct EricEncryptionParameters {
  std::uint32_t version = 3;
  std::uint32_t certificateHandle = 0;
  const char* pin = nullptr;
};

inline constexpr std::uint32_t kFlagCheck = 0x100;
inline constexpr std::uint32_t kFlagSendWithProtocol = 0x26;
inline constexpr std::uint32_t kFlagRetrieve = 0x06;

extern "C" {
using EricInitialisiereFn = int (*)(const char* plugin_path, const char* log_path);
using EricBeendeFn = int (*)();
using EricRueckgabepufferErzeugenFn = EricBufferHandle (*)();
using EricRueckgabepufferInhaltFn = const char* (*)(EricBufferHandle buffer);
using EricRueckgabepufferFreigebenFn = int (*)(EricBufferHandle buffer);
using EricHoleFehlerTextFn = int (*)(int code, EricBufferHandle buffer);
using EricBearbeiteVorgangFn = int (*)(const char* data, const char* data_kind_version, std::uint32_t flags,
                                       const EricPrintParameters* print, const EricEncryptionParameters* encryption,
                                       EricBufferHandle result, EricBufferHandle server_answer);
using EricZertifikatOeffnenAusBytesFn = int (*)(std::uint32_t* handle, const unsigned char* bytes,
                                                std::uint32_t length, const char* pin);
using EricGetHandleToCertificateFn = int (*)(std::uint32_t* handle, std::uint32_t* pin_support, const char* path);
using EricCloseHandleToCertificateFn = int (*)(std::uint32_t handle);
using EricHoleFinanzamtLandNummernFn = int (*)(EricBufferHandle buffer);
using EricHoleFinanzaemterFn = int (*)(const char* state_number, EricBufferHandle buffer);
using EricMakeElsterStnrFn = int (*)(const char* tax_number, const char* state_number, const char* tax_office,
                                     EricBufferHandle buffer);
using EricDekodiereDatenFn = int (*)(std::uint32_t handle, const char* pin, const char* data,
                                     EricBufferHandle buffer);
}

}  // namespace moraven::eric
