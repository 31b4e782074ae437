// A stand-in for the tax administration's download library: objects are
// the files of "otto-objects" in the log folder, named by their
// identifiers, handed out in chunks. Every call is journalled in
// "otto-journal.txt" there; a test steers failures through
// "otto-scenario.txt" (key=value lines). PINs are never written anywhere.

#include <openssl/err.h>
#include <openssl/pkcs12.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "eric/otto_abi.hpp"

// Hands out stored files piece by piece through opaque handles that are heap objects cast back to
// their types on each call. An instance carries the log folder and is created first; a certificate
// and a buffer are then made, and a transfer ties them to one object. The transfer reads the whole
// file at its start and moves an offset forward until an empty chunk marks the end. Each handle
// has its own freeing call, and the instance must outlive its transfers, which point to it.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

using moraven::eric::OttoHandle;

namespace {

namespace fs = std::filesystem;

enum Code : int { kOk = 0, kParameter = 1, kWrongPin = 2, kDamaged = 3, kUnknownObject = 4, kRefused = 5 };

struct Instance {
  fs::path log;
};
struct Certificate {
  bool id_card = false;
};
struct Buffer {
  std::string chunk;
};
// One running download. The instance pointer is borrowed, not owned; offset counts the bytes
// already handed out and never exceeds the size of content.
struct Transfer {
  Instance* instance = nullptr;
  std::string content;
  std::size_t offset = 0;
  std::string id;
};

// Read from disk on each use, so a setting changed during a transfer takes effect at the next
// call. A missing file gives an empty map.
std::map<std::string, std::string> scenario(const Instance& instance) {
  std::map<std::string, std::string> out;
  std::ifstream file(instance.log / "otto-scenario.txt");
  std::string line;
  while (std::getline(file, line)) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) out[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return out;
}

void journal(const Instance& instance, const std::string& entry) {
  std::ofstream(instance.log / "otto-journal.txt", std::ios::app) << entry << '\n';
}

// The chunk setting lets a test force many small pieces; without it a chunk holds up to 4096
// bytes.
std::size_t chunk_size(const Instance& instance) {
  const auto settings = scenario(instance);
  const auto found = settings.find("chunk");
  return found == settings.end() ? 4096 : std::stoul(found->second);
}

}  // namespace

// The caller owns the new instance and gives it back through OttoInstanzFreigeben. The two unnamed
// pointers are ignored.
STANDIN_EXPORT int OttoInstanzErzeugen(const char* log_path, void*, void*, OttoHandle* instance) {
  if (log_path == nullptr || instance == nullptr) return kParameter;
  auto* made = new Instance{log_path};
  journal(*made, "OttoInstanzErzeugen");
  *instance = made;
  return kOk;
}

STANDIN_EXPORT int OttoInstanzFreigeben(OttoHandle instance) {
  auto* own = static_cast<Instance*>(instance);
  if (own == nullptr) return kParameter;
  journal(*own, "OttoInstanzFreigeben");
  delete own;
  return kOk;
}

// Checks that the container decodes and that its MAC fits the PIN, but does not unpack the key. A
// container without a MAC is accepted with any PIN.
STANDIN_EXPORT int OttoZertifikatOeffnenAusBytes(OttoHandle instance, const unsigned char* bytes, std::uint32_t length,
                                                 const char* pin, OttoHandle* certificate) {
  auto* own = static_cast<Instance*>(instance);
  if (own == nullptr || bytes == nullptr || pin == nullptr || certificate == nullptr) return kParameter;
  journal(*own, "OttoZertifikatOeffnenAusBytes");
  // The decoder advances the pointer it is given, hence the copy.
  const unsigned char* cursor = bytes;
  PKCS12* p12 = d2i_PKCS12(nullptr, &cursor, static_cast<long>(length));
  if (p12 == nullptr) {
    ERR_clear_error();
    return kDamaged;
  }
  const bool ok = PKCS12_mac_present(p12) == 0 || PKCS12_verify_mac(p12, pin, -1) == 1;
  PKCS12_free(p12);
  ERR_clear_error();
  if (!ok) return kWrongPin;
  *certificate = new Certificate{false};
  return kOk;
}

// Journals the path without opening it, so any path that is not null yields a certificate.
STANDIN_EXPORT int OttoZertifikatOeffnen(OttoHandle instance, const char* path, const char*, OttoHandle* certificate) {
  auto* own = static_cast<Instance*>(instance);
  if (own == nullptr || path == nullptr || certificate == nullptr) return kParameter;
  journal(*own, std::string("OttoZertifikatOeffnen ") + path);
  *certificate = new Certificate{true};
  return kOk;
}

STANDIN_EXPORT int OttoZertifikatSchliessen(OttoHandle certificate) {
  delete static_cast<Certificate*>(certificate);
  return kOk;
}

STANDIN_EXPORT int OttoRueckgabepufferErzeugen(OttoHandle instance, OttoHandle* buffer) {
  if (instance == nullptr || buffer == nullptr) return kParameter;
  *buffer = new Buffer();
  return kOk;
}

STANDIN_EXPORT int OttoRueckgabepufferFreigeben(OttoHandle buffer) {
  delete static_cast<Buffer*>(buffer);
  return kOk;
}

// The chunk may contain zero bytes, so its length must come from OttoRueckgabepufferGroesse. The
// pointer holds until the buffer is filled again or freed.
STANDIN_EXPORT const unsigned char* OttoRueckgabepufferInhalt(OttoHandle buffer) {
  auto* own = static_cast<Buffer*>(buffer);
  return own == nullptr ? nullptr : reinterpret_cast<const unsigned char*>(own->chunk.data());
}

STANDIN_EXPORT std::uint64_t OttoRueckgabepufferGroesse(OttoHandle buffer) {
  auto* own = static_cast<Buffer*>(buffer);
  return own == nullptr ? 0 : own->chunk.size();
}

STANDIN_EXPORT int OttoEmpfangBeginnen(OttoHandle instance, const char* object_id, OttoHandle certificate,
                                       const char* manufacturer_id, OttoHandle* transfer) {
  auto* own = static_cast<Instance*>(instance);
  if (own == nullptr || object_id == nullptr || certificate == nullptr || manufacturer_id == nullptr ||
      transfer == nullptr) {
    return kParameter;
  }
  // Journalled before the lookup, so requests for unknown objects leave a trace as well.
  journal(*own, std::string("OttoEmpfangBeginnen ") + object_id + " " + manufacturer_id);
  const fs::path file = own->log / "otto-objects" / object_id;
  // An identifier with a directory part is turned down, which keeps the lookup to files directly
  // inside otto-objects.
  if (fs::path(object_id).has_parent_path() || !fs::is_regular_file(file)) return kUnknownObject;
  std::ifstream in(file, std::ios::binary);
  *transfer = new Transfer{own, std::string(std::istreambuf_iterator<char>(in), {}), 0, object_id};
  return kOk;
}

// Replaces the buffer's content with the next chunk. With chunk=4 and an object of 10 bytes, the
// calls give 4, 4, 2 and then 0 bytes; the empty chunk also returns kOk, so the caller has to test
// the size to stop.
STANDIN_EXPORT int OttoEmpfangFortsetzen(OttoHandle transfer, OttoHandle buffer) {
  auto* own = static_cast<Transfer*>(transfer);
  auto* into = static_cast<Buffer*>(buffer);
  if (own == nullptr || into == nullptr) return kParameter;
  const std::size_t size = std::min(chunk_size(*own->instance), own->content.size() - own->offset);
  into->chunk = own->content.substr(own->offset, size);
  own->offset += size;
  return kOk;
}

// Frees the transfer whether or not the end is refused, so the handle must not be used again after
// either result.
STANDIN_EXPORT int OttoEmpfangBeenden(OttoHandle transfer) {
  auto* own = static_cast<Transfer*>(transfer);
  if (own == nullptr) return kParameter;
  // Worked out before the delete, because it needs the instance and the identifier. Without the
  // setting the lookup gives an empty string, which equals no identifier that OttoEmpfangBeginnen
  // accepts.
  const bool refused = scenario(*own->instance)["end_fail"] == own->id;
  journal(*own->instance, "OttoEmpfangBeenden " + own->id);
  delete own;
  return refused ? kRefused : kOk;
}

// Returns string literals that the caller must not free, and null for kOk or an unknown code.
STANDIN_EXPORT const char* OttoHoleFehlertext(int code) {
  switch (code) {
    case kParameter: return "Ungültiger Parameter.";
    case kWrongPin: return "Die PIN ist falsch.";
    case kDamaged: return "Das Zertifikat ist beschädigt.";
    case kUnknownObject: return "Das Objekt ist unbekannt.";
    case kRefused: return "Der Empfang wurde abgebrochen.";
    default: return nullptr;
  }
}
