#pragma once
// The calls of the tax administration's download library as the program
// uses them. The stand-in library builds against the same declarations.

#include <cstdint>

namespace moraven::eric {

using OttoHandle = void*;

// The largest object one reception may deliver.
inline constexpr std::uint64_t kOttoObjectLimit = 67'108'864;

extern "C" {
using OttoInstanzErzeugenFn = int (*)(const char* log_path, void* log_callback, void* callback_data,
                                      OttoHandle* instance);
using OttoInstanzFreigebenFn = int (*)(OttoHandle instance);
using OttoZertifikatOeffnenAusBytesFn = int (*)(OttoHandle instance, const unsigned char* bytes, std::uint32_t length,
                                                const char* pin, OttoHandle* certificate);
using OttoZertifikatOeffnenFn = int (*)(OttoHandle instance, const char* path, const char* password,
                                        OttoHandle* certificate);
using OttoZertifikatSchliessenFn = int (*)(OttoHandle certificate);
using OttoRueckgabepufferErzeugenFn = int (*)(OttoHandle instance, OttoHandle* buffer);
using OttoRueckgabepufferFreigebenFn = int (*)(OttoHandle buffer);
using OttoRueckgabepufferInhaltFn = const unsigned char* (*)(OttoHandle buffer);
using OttoRueckgabepufferGroesseFn = std::uint64_t (*)(OttoHandle buffer);
using OttoEmpfangBeginnenFn = int (*)(OttoHandle instance, const char* object_id, OttoHandle certificate,
                                      const char* manufacturer_id, OttoHandle* transfer);
using OttoEmpfangFortsetzenFn = int (*)(OttoHandle transfer, OttoHandle buffer);
using OttoEmpfangBeendenFn = int (*)(OttoHandle transfer);
using OttoHoleFehlertextFn = const char* (*)(int code);
}

}  // namespace moraven::eric
