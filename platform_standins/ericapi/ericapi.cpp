// A stand-in for the tax administration's client library: the exported
// calls the program makes, answering from its own small tables, checking
// documents as standin::check_document says, opening PKCS#12 certificates
// with OpenSSL and "sending" by printing a protocol PDF and handing out a
// transfer ticket. Every call is journalled in "ericapi-journal.txt" in the
// log folder; a test steers it through "ericapi-scenario.txt" there. PINs
// are never written anywhere.

#include <openssl/err.h>
#include <openssl/pkcs12.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "eric/eric_abi.hpp"
#include "standin.hpp"

// Answers each exported call inside the process: certificates become numbered handles, and results
// leave through text buffers that the caller creates and frees. EricInitialisiere has to come
// first, since it sets the log folder where the scenario, journal, ticket counter and mailbox
// files lie. A certificate call then puts a handle into the shared set of open handles, and
// EricBearbeiteVorgang looks it up for anything beyond a plain check. Retrieval requests branch
// off into retrieval(), which builds its answers from files in that folder. What those files hold
// outlives EricBeende, while open handles do not.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

using moraven::eric::EricBufferHandle;
using moraven::eric::EricEncryptionParameters;
using moraven::eric::EricPrintParameters;

namespace {

namespace fs = std::filesystem;

// Unscoped on purpose of use: the exported functions return int, and these values convert to it
// without a cast.
enum Code : int {
  kOk = 0,
  kCheckFailed = 610001002,
  kParameter = 610001013,
  kTaxNumber = 610001034,
  kStateUnknown = 610001050,
  kNotInitialised = 610001851,
  kServerRefused = 610101292,
  kWrongPin = 610201016,
  kCertificateDamaged = 610201017,
  kHandle = 610201101,
  kIdCardRefused = 610201200,
};

// What an EricBufferHandle points to. The caller sees an opaque pointer, and the functions here
// cast it back.
struct Buffer {
  std::string text;
};

// Statics live as long as the library is loaded: one operation.
fs::path g_log_folder;
// Set by a successful EricInitialisiere and cleared by EricBeende; calls that need the library
// check it and answer kNotInitialised.
bool g_initialised = false;
// Starts at 1 and is not reset by EricBeende, so a handle from before a restart does not match one
// opened after it.
std::uint32_t g_next_handle = 1;
// A handle is valid exactly while its number is in this set; no certificate data is kept behind
// it.
std::set<std::uint32_t> g_open_handles;

// Reads the file afresh on each call, so a test can change settings between two library calls. A
// missing file gives an empty scenario, and a repeated key keeps its last value.
standin::Scenario read_scenario() {
  standin::Scenario scenario;
  std::ifstream file(g_log_folder / "ericapi-scenario.txt");
  std::string line;
  while (std::getline(file, line)) {
    const auto equals = line.find('=');
    // Splits at the first equals sign, so a value may contain more of them: "refuse=a=b" gives key
    // "refuse" and value "a=b". Lines without one are skipped.
    if (equals != std::string::npos) scenario[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return scenario;
}

void journal(const std::string& entry) {
  // Before EricInitialisiere the folder is empty, and the relative path would put a journal into
  // the current directory.
  if (g_log_folder.empty()) return;
  std::ofstream(g_log_folder / "ericapi-journal.txt", std::ios::app) << entry << '\n';
}

// Works in one pass over the input, so the ampersand of an entity just added is not escaped a
// second time.
std::string xml_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// Replaces the whole former text. A null buffer is accepted and the text dropped, so callers may
// pass null for an answer they do not want.
void set_buffer(EricBufferHandle buffer, std::string text) {
  if (buffer != nullptr) static_cast<Buffer*>(buffer)->text = std::move(text);
}

// Keeps the counter in a file, so tickets go on counting across library loads that use the same
// folder. Without a file the counter stays 0 and is raised to 1, which gives "et1000001".
std::string next_ticket() {
  const fs::path counter_file = g_log_folder / "ericapi-tickets.txt";
  long counter = 0;
  std::ifstream(counter_file) >> counter;
  ++counter;
  std::ofstream(counter_file, std::ios::trunc) << counter;
  return "et" + std::to_string(1000000 + counter);
}

// Writes a one-page PDF holding a single line of text, replacing a file already at the path. The
// ticket and kind go into a PDF string unescaped, so they must not contain unbalanced parentheses
// or backslashes.
void write_protocol(const char* path, const std::string& ticket, std::string_view kind) {
  const std::string text = "Transferticket " + ticket + " " + std::string(kind);
  const std::string content = "1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                              "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Contents 4 0 R>>endobj\n"
                              "4 0 obj<</Length " + std::to_string(text.size() + 22) + ">>stream\nBT 72 770 Td (" +
                              text + ") Tj ET\nendstream endobj\n";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      << "%PDF-1.4\n" << content << "trailer<</Root 1 0 R>>\n%%EOF\n";
}

// Builds one FehlerRegelpruefung element per finding, in the order given; EricBearbeiteVorgang
// calls it when there is at least one.
std::string findings_xml(const std::vector<standin::Finding>& findings) {
  std::string out = "<EricBearbeiteVorgang><Ergebnis>";
  for (const auto& f : findings) {
    out += "<FehlerRegelpruefung><Nutzdatenticket>1</Nutzdatenticket><Feldidentifikator>" + xml_escaped(f.field) +
           "</Feldidentifikator><Text>" + xml_escaped(f.text) + "</Text></FehlerRegelpruefung>";
  }
  return out + "</Ergebnis></EricBearbeiteVorgang>";
}

struct Office {
  const char* number;
  const char* name;
};
struct State {
  const char* number;
  std::vector<Office> offices;
};

// Built on the first call and kept from then on, so the returned reference stays valid.
// EricHoleFinanzamtLandNummern lists the states, and EricHoleFinanzaemter looks up the offices of
// one.
const std::vector<State>& tax_office_table() {
  static const std::vector<State> kStates{
      {"28", {{"2801", "Finanzamt Nordstadt"}, {"2802", "Finanzamt Südstadt"}}},
      {"91", {{"9181", "Finanzamt Oststadt"}}},
      {"11", {{"1121", "Finanzamt Mitte"}, {"1113", "Finanzamt West"}}},
  };
  return kStates;
}

// The mailbox: "ericapi-mailbox.txt" holds one offering a line, as
// data kind|id|assessment year|creation date|reference,reference; the
// confirmed identifiers are kept in "ericapi-confirmed.txt".
std::set<std::string> confirmed_ids() {
  std::set<std::string> ids;
  std::ifstream file(g_log_folder / "ericapi-confirmed.txt");
  std::string id;
  while (std::getline(file, id)) ids.insert(id);
  return ids;
}

// Keeps empty parts, so the number of parts is the number of separators plus one: "a||b" gives
// "a", "" and "b", and an empty text gives one empty part. The callers rely on this when they
// check the field count.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(separator, start);
    // When no separator is left, at is npos and the count becomes huge; substr cuts it to the rest
    // of the text, which is the last part.
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// Groups the offerings that are not yet confirmed by data kind. The map sorts the kinds by name,
// while offerings of one kind keep the order of the file.
std::string mailbox_answer() {
  const auto confirmed = confirmed_ids();
  std::map<std::string, std::string> by_kind;
  std::ifstream file(g_log_folder / "ericapi-mailbox.txt");
  std::string line;
  while (std::getline(file, line)) {
    const auto fields = split(line, '|');
    // The count is tested before fields[1] is read, so a short or blank line is skipped without an
    // access past the end.
    if (fields.size() != 5 || confirmed.contains(fields[1])) continue;
    std::string offering = "<Bereitstellung id=\"" + xml_escaped(fields[1]) + "\"><Meta name=\"veranlagungsjahr\">" +
                           xml_escaped(fields[2]) + "</Meta><Meta name=\"erstelldatum\">" + xml_escaped(fields[3]) +
                           "</Meta><Dateien>";
    for (const auto& reference : split(fields[4], ',')) {
      // An offering without references ends in an empty field, which split returns as one empty
      // part; it must not become an empty Datei element.
      if (!reference.empty()) offering += "<Datei><DateiReferenzId>" + xml_escaped(reference) + "</DateiReferenzId></Datei>";
    }
    by_kind[fields[0]] += offering + "</Dateien></Bereitstellung>";
  }
  std::string out = "<Elster><DatenTeil><Datenabholung><PostfachAnfrage>";
  for (const auto& [kind, offerings] : by_kind) {
    out += "<DatenartBereitstellung name=\"" + xml_escaped(kind) + "\">" + offerings + "</DatenartBereitstellung>";
  }
  return out + "</PostfachAnfrage></Datenabholung></DatenTeil></Elster>";
}

// Confirms the identifiers of every id="..." of the request.
void confirm(std::string_view data) {
  std::ofstream file(g_log_folder / "ericapi-confirmed.txt", std::ios::app);
  std::string ids;
  for (std::size_t at = data.find("<Bereitstellung id=\""); at != std::string_view::npos;
       at = data.find("<Bereitstellung id=\"", at + 1)) {
    // 20 is the length of the search text up to and including the opening quote, so start is the
    // first character of the identifier.
    const std::size_t start = at + 20;
    const std::string id(data.substr(start, data.find('"', start) - start));
    // Appending is enough, because confirmed_ids reads into a set and duplicates vanish there. The
    // next mailbox_answer then leaves these offerings out.
    file << id << '\n';
    ids += (ids.empty() ? "" : ",") + id;
  }
  journal("confirmed " + ids);
}

// The pre-filled data: "ericapi-vast.txt" holds one provided item a line,
// as id|kind|packet,packet.
std::vector<std::vector<std::string>> vast_items() {
  std::vector<std::vector<std::string>> items;
  std::ifstream file(g_log_folder / "ericapi-vast.txt");
  std::string line;
  while (std::getline(file, line)) {
    auto fields = split(line, '|');
    // Only lines with exactly three fields pass, so retrieval can index items 0 to 2 without
    // checking.
    if (fields.size() == 3) items.push_back(std::move(fields));
  }
  return items;
}

// Returns the value of the first attribute of that name anywhere in data, or an empty string if
// there is none. The caller cuts data so that it begins at the wanted element.
std::string attribute_value(std::string_view data, std::string_view name) {
  // The leading space keeps a longer name from matching: looking for id does not hit xid="7".
  const std::string key = " " + std::string(name) + "=\"";
  const auto at = data.find(key);
  if (at == std::string_view::npos) return "";
  const auto start = at + key.size();
  return std::string(data.substr(start, data.find('"', start) - start));
}

constexpr const char* kOkAnswer =
    "<Elster><TransferHeader><Rueckgabe><Code>0</Code><Text>OK</Text></Rueckgabe></TransferHeader></Elster>";

// The answer of a retrieval request, or a refusal with the server's reason.
int retrieval(std::string_view data, const standin::Scenario& scenario, EricBufferHandle server_answer) {
  const fs::path participation = g_log_folder / "ericapi-participation.txt";
  if (data.find("<PostfachBestaetigung>") != std::string_view::npos) {
    confirm(data);
    set_buffer(server_answer, kOkAnswer);
  } else if (data.find("<PostfachAnfrage ") != std::string_view::npos) {
    set_buffer(server_answer, mailbox_answer());
  } else if (data.find("<SpezRechtTeilnahme ") != std::string_view::npos) {
    journal("participation");
    // The file's existence is what counts: it lifts the vast_refuse setting for later requests,
    // also after the library is loaded again with the same folder.
    std::ofstream(participation) << "granted";
    set_buffer(server_answer, kOkAnswer);
  } else if (data.find("<SpezRechtAntrag ") != std::string_view::npos) {
    journal("permission");
    set_buffer(server_answer, scenario.contains("no_request_id")
                                  ? std::string(kOkAnswer)
                                  : "<Elster><DatenTeil><AntragsID>antrag-1</AntragsID></DatenTeil></Elster>");
  } else if (data.find("<SpezRechtFreischaltung ") != std::string_view::npos) {
    journal("unlock");
    set_buffer(server_answer, kOkAnswer);
  } else if (data.find("<Anfrage ") != std::string_view::npos) {
    // With vast_refuse set, a list request is refused until a participation request has been made,
    // so a test can play the whole path from refusal through participation to success.
    if (auto refused = scenario.find("vast_refuse"); refused != scenario.end() && !fs::exists(participation)) {
      set_buffer(server_answer, "<Elster><Rueckgabe><Code>1</Code><Text>" + xml_escaped(refused->second) +
                                    "</Text></Rueckgabe></Elster>");
      return kServerRefused;
    }
    std::string out = "<Elster><DatenTeil><Datenabholung><Liste>";
    for (const auto& item : vast_items()) {
      out += "<Id id=\"" + xml_escaped(item[0]) + "\" belegart=\"" + xml_escaped(item[1]) + "\"/>";
    }
    set_buffer(server_answer, out + "</Liste></Datenabholung></DatenTeil></Elster>");
  } else if (data.find("<Abholung ") != std::string_view::npos) {
    // Cutting at the Abholung element first skips id attributes of elements before it.
    const std::string id = attribute_value(data.substr(data.find("<Abholung ")), "id");
    std::string out = "<Elster><DatenTeil><Datenabholung>";
    for (const auto& item : vast_items()) {
      // An identifier that matches no item leaves the answer without packets, and the call still
      // succeeds.
      if (item[0] != id) continue;
      for (const auto& packet : split(item[2], ',')) out += "<Datenpaket>" + xml_escaped(packet) + "</Datenpaket>";
    }
    set_buffer(server_answer, out + "</Datenabholung></DatenTeil></Elster>");
  } else {
    set_buffer(server_answer, "<Elster/>");
  }
  return kOk;
}

}  // namespace

// Sets the log folder before anything else, because both read_scenario and journal build their
// paths from it. An "init" setting makes the call return that number and leaves the library
// uninitialised if it was so before.
STANDIN_EXPORT int EricInitialisiere(const char* plugin_path, const char* log_path) {
  if (plugin_path == nullptr || log_path == nullptr) return kParameter;
  g_log_folder = log_path;
  const auto scenario = read_scenario();
  journal("EricInitialisiere");
  if (auto found = scenario.find("init"); found != scenario.end()) return std::stoi(found->second);
  g_initialised = true;
  return kOk;
}

// Drops the open handles but keeps the log folder, so calls made afterwards are still journalled.
STANDIN_EXPORT int EricBeende() {
  journal("EricBeende");
  g_initialised = false;
  g_open_handles.clear();
  return kOk;
}

STANDIN_EXPORT EricBufferHandle EricRueckgabepufferErzeugen() { return new Buffer(); }

// The pointer belongs to the buffer and holds until the buffer gets a new text or is freed; a
// caller that needs the text longer must copy it.
STANDIN_EXPORT const char* EricRueckgabepufferInhalt(EricBufferHandle buffer) {
  return buffer == nullptr ? nullptr : static_cast<Buffer*>(buffer)->text.c_str();
}

STANDIN_EXPORT int EricRueckgabepufferFreigeben(EricBufferHandle buffer) {
  delete static_cast<Buffer*>(buffer);
  return kOk;
}

// Needs no initialisation, so the text for a failed EricInitialisiere can be fetched too. For a
// code outside the list, kOk included, it returns kParameter and leaves the buffer as it was.
STANDIN_EXPORT int EricHoleFehlerText(int code, EricBufferHandle buffer) {
  const char* text = nullptr;
  switch (code) {
    case kCheckFailed: text = "Die Daten enthalten Fehler."; break;
    case kParameter: text = "Ein Parameter ist ungültig."; break;
    case kTaxNumber: text = "Die Steuernummer ist ungültig."; break;
    case kStateUnknown: text = "Das Bundesland ist unbekannt."; break;
    case kNotInitialised: text = "Die Bibliothek ist nicht initialisiert."; break;
    case kServerRefused: text = "Der Server hat die Übermittlung abgewiesen."; break;
    case kWrongPin: text = "Die PIN ist falsch."; break;
    case kCertificateDamaged: text = "Das Zertifikat ist beschädigt."; break;
    case kHandle: text = "Das Zertifikats-Handle ist ungültig."; break;
    case kIdCardRefused: text = "Die Anmeldung mit dem Ausweis ist gescheitert."; break;
    default: return kParameter;
  }
  set_buffer(buffer, text);
  return kOk;
}

// Builds a 13-digit number from the four-digit office, a zero and the last eight digits of the tax
// number. Office "2801" with "123/456/7890" has the digits 1234567890, keeps 34567890 and gives
// "2801034567890". The state number is journalled but does not affect the result.
STANDIN_EXPORT int EricMakeElsterStnr(const char* tax_number, const char* state_number, const char* tax_office,
                                      EricBufferHandle buffer) {
  journal(std::string("EricMakeElsterStnr ") + (tax_office ? tax_office : "") +
          (state_number == nullptr ? "" : " with state"));
  if (!g_initialised) return kNotInitialised;
  if (tax_number == nullptr || tax_office == nullptr) return kParameter;
  const std::string office(tax_office);
  if (office.size() != 4 || office.find_first_not_of("0123456789") != std::string::npos) return kTaxNumber;
  std::string digits;
  // Slashes and spaces are dropped as separators; any other character that is not a digit rejects
  // the number.
  for (const char* c = tax_number; *c != '\0'; ++c) {
    if (*c >= '0' && *c <= '9') {
      digits += *c;
    } else if (*c != '/' && *c != ' ') {
      return kTaxNumber;
    }
  }
  // A number already in the long form for this office is returned with its separators removed. One
  // that begins with another office falls through to the length test and is rejected.
  if (digits.size() == 13 && digits.starts_with(office)) {
    set_buffer(buffer, digits);
    return kOk;
  }
  if (digits.size() != 10 && digits.size() != 11) return kTaxNumber;
  set_buffer(buffer, office + "0" + digits.substr(digits.size() - 8));
  return kOk;
}

STANDIN_EXPORT int EricHoleFinanzamtLandNummern(EricBufferHandle buffer) {
  journal("EricHoleFinanzamtLandNummern");
  if (!g_initialised) return kNotInitialised;
  std::string out = "<FinanzamtLandNummern>";
  for (const auto& state : tax_office_table()) {
    out += std::string("<FinanzamtLand><FinanzamtLandNummer>") + state.number + "</FinanzamtLandNummer></FinanzamtLand>";
  }
  set_buffer(buffer, out + "</FinanzamtLandNummern>");
  return kOk;
}

// Returns from inside the loop at the first matching state: "28" lists offices 2801 and 2802. An
// unknown state leaves the buffer untouched.
STANDIN_EXPORT int EricHoleFinanzaemter(const char* state_number, EricBufferHandle buffer) {
  journal(std::string("EricHoleFinanzaemter ") + (state_number ? state_number : ""));
  if (!g_initialised) return kNotInitialised;
  if (state_number == nullptr) return kParameter;
  const auto scenario = read_scenario();
  for (const auto& state : tax_office_table()) {
    if (std::strcmp(state.number, state_number) != 0) continue;
    std::string out = "<Finanzaemter>";
    for (const auto& office : state.offices) {
      out += std::string("<Finanzamt><BuFaNummer>") + office.number + "</BuFaNummer><Name>" + office.name +
             "</Name></Finanzamt>";
    }
    if (scenario.contains("office_without_name")) out += "<Finanzamt><BuFaNummer>0000</BuFaNummer><Name/></Finanzamt>";
    set_buffer(buffer, out + "</Finanzaemter>");
    return kOk;
  }
  return kStateUnknown;
}

// Opens the container to prove that the PIN fits and a private key is inside, then frees
// everything and hands out a number. On failure the caller's handle is not written.
STANDIN_EXPORT int EricZertifikatOeffnenAusBytes(std::uint32_t* handle, const unsigned char* bytes,
                                                 std::uint32_t length, const char* pin) {
  journal("EricZertifikatOeffnenAusBytes " + std::to_string(length) + " bytes");
  if (!g_initialised) return kNotInitialised;
  if (handle == nullptr || bytes == nullptr || pin == nullptr) return kParameter;
  // d2i_PKCS12 moves the pointer it is given, so it gets a copy.
  const unsigned char* cursor = bytes;
  PKCS12* p12 = d2i_PKCS12(nullptr, &cursor, static_cast<long>(length));
  if (p12 == nullptr) {
    ERR_clear_error();
    return kCertificateDamaged;
  }
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  // Checking the MAC separately tells a wrong PIN from a damaged file, as PKCS12_parse reports
  // both only as failure. A container without a MAC passes here and is judged by the parse.
  const bool mac_ok = PKCS12_mac_present(p12) == 0 || PKCS12_verify_mac(p12, pin, -1) == 1;
  const bool parsed = mac_ok && PKCS12_parse(p12, pin, &key, &certificate, nullptr) == 1;
  EVP_PKEY_free(key);
  X509_free(certificate);
  PKCS12_free(p12);
  // OpenSSL keeps errors in a queue per thread; clearing it stops a failure here from showing up
  // in later OpenSSL calls of the program.
  ERR_clear_error();
  if (!mac_ok) return kWrongPin;
  if (!parsed || key == nullptr) return kCertificateDamaged;
  *handle = g_next_handle++;
  g_open_handles.insert(*handle);
  return kOk;
}

// The path is journalled but not opened; the handle comes from the same counter and set as those
// of PKCS#12 certificates, so later calls treat both alike.
STANDIN_EXPORT int EricGetHandleToCertificate(std::uint32_t* handle, std::uint32_t* pin_support, const char* path) {
  journal(std::string("EricGetHandleToCertificate ") + (path ? path : ""));
  if (!g_initialised) return kNotInitialised;
  if (handle == nullptr || pin_support == nullptr || path == nullptr) return kParameter;
  if (read_scenario().contains("idcard_refused")) return kIdCardRefused;
  *handle = g_next_handle++;
  g_open_handles.insert(*handle);
  return kOk;
}

// Closing a handle twice, or one that was not open, gives kHandle, since erase then removes
// nothing.
STANDIN_EXPORT int EricCloseHandleToCertificate(std::uint32_t handle) {
  journal("EricCloseHandleToCertificate");
  return g_open_handles.erase(handle) == 1 ? kOk : kHandle;
}

// Goes through fixed stages: checking the document, then the certificate handle, then a refusal
// set by the scenario, and last retrieval or sending. Findings therefore come back even if the
// handle is invalid, and a plain check needs no encryption parameters.
STANDIN_EXPORT int EricBearbeiteVorgang(const char* data, const char* data_kind_version, std::uint32_t flags,
                                        const EricPrintParameters* print, const EricEncryptionParameters* encryption,
                                        EricBufferHandle result, EricBufferHandle server_answer) {
  if (!g_initialised) return kNotInitialised;
  if (data == nullptr || data_kind_version == nullptr) return kParameter;
  const bool test_marker = standin::has_test_marker(data);
  journal("EricBearbeiteVorgang " + std::string(data_kind_version) + " flags=" + std::to_string(flags) +
          (test_marker ? " test" : "") +
          (encryption != nullptr && encryption->pin == nullptr ? " idcard" : ""));
  // The last document handed over, for a test to look at.
  std::ofstream(g_log_folder / "ericapi-last-data.xml", std::ios::binary | std::ios::trunc) << data;
  const auto scenario = read_scenario();
  auto findings = standin::check_document(data, data_kind_version);
  // The forced finding is added to the real ones, so a test can make a correct document fail.
  if (auto forced = scenario.find("finding"); forced != scenario.end()) {
    findings.push_back({"/Anmeldungssteuern/Steuerfall/Umsatzsteuervoranmeldung/Kz81[1]", forced->second});
  }
  if (!findings.empty()) {
    set_buffer(result, findings_xml(findings));
    return kCheckFailed;
  }
  set_buffer(result, "<EricBearbeiteVorgang><Erfolg/></EricBearbeiteVorgang>");
  if (flags == moraven::eric::kFlagCheck) return kOk;

  if (encryption == nullptr || encryption->version != 3 || !g_open_handles.contains(encryption->certificateHandle)) {
    return kHandle;
  }
  // Stands before the retrieval branch, so the setting refuses retrievals as well as sendings.
  if (auto refused = scenario.find("refuse"); refused != scenario.end()) {
    set_buffer(server_answer,
               "<Elster><TransferHeader><Rueckgabe><Code>0</Code><Text>Daten empfangen</Text></Rueckgabe>"
               "</TransferHeader><DatenTeil><Rueckgabe><Code>571010002</Code><Text>" +
                   xml_escaped(refused->second) + "</Text></Rueckgabe></DatenTeil></Elster>");
    if (print != nullptr && print->pdfName != nullptr) write_protocol(print->pdfName, "-", data_kind_version);
    return kServerRefused;
  }
  // Leaves before a ticket is drawn, so retrievals do not advance the counter.
  if (flags == moraven::eric::kFlagRetrieve) return retrieval(data, scenario, server_answer);
  // With no_ticket the counter file stays untouched and the answer below omits the TransferTicket
  // element.
  const std::string ticket = scenario.contains("no_ticket") ? "" : next_ticket();
  if (flags == moraven::eric::kFlagSendWithProtocol && print != nullptr && print->version == 4 &&
      print->pdfName != nullptr && !scenario.contains("no_protocol")) {
    write_protocol(print->pdfName, ticket, data_kind_version);
  }
  std::string answer = "<Elster><TransferHeader><Rueckgabe><Code>0</Code><Text>OK</Text></Rueckgabe>";
  if (!ticket.empty()) answer += "<TransferTicket>" + ticket + "</TransferTicket>";
  set_buffer(server_answer, answer + "</TransferHeader></Elster>");
  return kOk;
}

// Hands the data back unchanged once the handle proves open; the PIN is not looked at.
STANDIN_EXPORT int EricDekodiereDaten(std::uint32_t handle, const char* pin, const char* data, EricBufferHandle buffer) {
  (void)pin;
  journal("EricDekodiereDaten");
  if (!g_initialised) return kNotInitialised;
  if (data == nullptr || !g_open_handles.contains(handle)) return kHandle;
  set_buffer(buffer, data);
  return kOk;
}
