// The checks the stand-in applies to every document: well-formed XML in
// the transfer namespace, only characters of ELSTER's repertoire, a data
// kind that matches the form and a form year with a check module, and the
// shape of the form data the program sends.

#include <expat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>

#include "standin.hpp"

namespace standin {

namespace {

// Compared in full, both for the root element and for the summary report's payload, which sits in
// this same namespace; the other checked payloads have one of their own, ending in the form year.
constexpr std::string_view kTransfer = "http://www.elster.de/elsterxml/schema/v11";

// One XML element. Children are held by unique_ptr, so a node keeps its address while its parent's
// vector grows; the raw parent and current pointers rely on that during parsing.
struct Node {
  std::string ns;
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;
  std::vector<std::unique_ptr<Node>> children;
  Node* parent = nullptr;

  // Looks at direct children only, returns the first match and ignores the namespace; a second
  // element of the same name goes unseen here.
  const Node* child(std::string_view wanted) const {
    for (const auto& c : children) {
      if (c->name == wanted) return c.get();
    }
    return nullptr;
  }
  // A missing child and an empty one both give "". Where presence matters, as with Kz09 or Kz38,
  // callers ask child() instead.
  std::string child_text(std::string_view wanted) const {
    const Node* c = child(wanted);
    return c ? c->text : std::string();
  }
};

// The root is a nameless holder above the document element, so on_start and on_end need no special
// case for the outermost tag. The document element is root.children.front(). The pointers current
// and parent serve only the Expat handlers and are not to be followed once parse() has returned.
struct Tree {
  Node root;
  Node* current = &root;
};

void split_name(const char* full, std::string& ns, std::string& name) {
  const std::string_view text(full);
  const auto bar = text.find('|');
  if (bar == std::string_view::npos) {
    name = text;
  } else {
    ns = text.substr(0, bar);
    name = text.substr(bar + 1);
  }
}

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* tree = static_cast<Tree*>(data);
  auto node = std::make_unique<Node>();
  split_name(name, node->ns, node->name);
  // Expat passes names and values alternately, ended by a null pointer, hence the step of two. An
  // attribute without a prefix, such as version, keeps its plain name as the key.
  for (int i = 0; attributes[i] != nullptr; i += 2) node->attributes[attributes[i]] = attributes[i + 1];
  node->parent = tree->current;
  // The raw pointer has to be taken before the move, which leaves node empty.
  Node* raw = node.get();
  tree->current->children.push_back(std::move(node));
  tree->current = raw;
}

void XMLCALL on_end(void* data, const XML_Char*) {
  auto* tree = static_cast<Tree*>(data);
  tree->current = tree->current->parent;
}

// Expat may deliver one run of text in several calls, so pieces are appended. Line breaks and
// indentation between child elements land in the parent's text as well, and nothing is trimmed:
// values are later compared exactly as written.
void XMLCALL on_text(void* data, const XML_Char* text, int length) {
  static_cast<Tree*>(data)->current->text.append(text, static_cast<std::size_t>(length));
}

std::optional<Tree> parse(std::string_view data) {
  Tree tree;
  // Naming UTF-8 here overrides the encoding the document declares, which matches how
  // foreign_character reads the bytes. The bar is the separator split_name looks for.
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(XML_ParserCreateNS("UTF-8", '|'),
                                                                                      &XML_ParserFree);
  XML_SetUserData(parser.get(), &tree);
  XML_SetElementHandler(parser.get(), on_start, on_end);
  XML_SetCharacterDataHandler(parser.get(), on_text);
  // The whole document goes in as one final piece, so an element left open or an empty input is an
  // error, not a wait for more data.
  if (XML_Parse(parser.get(), data.data(), static_cast<int>(data.size()), XML_TRUE) != XML_STATUS_OK) {
    return std::nullopt;
  }
  return tree;
}

// The printable characters of ISO 8859-15 as ranges of code points.
bool in_repertoire(std::uint32_t c) {
  // Line feed and carriage return pass, a tab does not. The gaps at 0xA4, 0xA6, 0xA8, 0xB4, 0xB8
  // and 0xBC to 0xBE are the places where ISO 8859-15 differs from ISO 8859-1; the characters it
  // puts there, such as the euro sign, are listed by their own code points.
  static constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 13> kRanges{{
      {0x0A, 0x0A}, {0x0D, 0x0D}, {0x20, 0x7E}, {0xA1, 0xA3}, {0xA5, 0xA5}, {0xA7, 0xA7}, {0xAA, 0xAC},
      {0xAE, 0xB3}, {0xB5, 0xB5}, {0xB9, 0xBB}, {0xBF, 0xFF}, {0x152, 0x153}, {0x160, 0x161}}};
  static constexpr std::array<std::uint32_t, 4> kSingles{0x178, 0x17D, 0x17E, 0x20AC};
  return std::ranges::any_of(kRanges, [c](auto r) { return c >= r.first && c <= r.second; }) ||
         std::ranges::find(kSingles, c) != kSingles.end();
}

// The first code point outside the repertoire, if any (the text is UTF-8).
std::optional<std::uint32_t> foreign_character(std::string_view text) {
  // Works on the raw bytes, markup included, and does not validate the UTF-8. The euro sign E2 82
  // AC: the lead gives 0x02 and length 3, the next byte makes 0x82, the last 0x20AC, which is in
  // the repertoire.
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::uint32_t c = lead;
    std::size_t length = 1;
    // The largest lead must be tested first, since a four-byte lead also meets the two conditions
    // below.
    if (lead >= 0xF0) {
      c = lead & 0x07, length = 4;
    } else if (lead >= 0xE0) {
      c = lead & 0x0F, length = 3;
    } else if (lead >= 0xC0) {
      c = lead & 0x1F, length = 2;
    }
    // The second condition stops a sequence cut off at the end of the text from reading past it.
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (!in_repertoire(c)) return c;
    i += length;
  }
  return std::nullopt;
}

bool digits(std::string_view text, std::size_t count) {
  return text.size() == count && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Takes one leading minus, but no plus sign; "" and "-" alone fail, leading zeros pass.
bool is_integer(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Needs a point and exactly two digits after it: "12.50" and "-0.05" pass; "12", "12.5", "12,50"
// and ".50" fail.
bool is_cents(std::string_view text) {
  const auto point = text.find('.');
  return point != std::string_view::npos && is_integer(text.substr(0, point)) &&
         digits(text.substr(point + 1), 2);
}

// The form years the stand-in has a check module for, by data kind.
bool has_check_module(std::string_view kind, std::string_view year) {
  // An empty string as the year means the kind is passed without a version, as in "ZMDO"; with any
  // version such a kind is refused. The transparent comparator lets find() take the string_view
  // directly.
  static const std::map<std::string, std::set<std::string>, std::less<>> kModules{
      {"UStVA", {"2026", "2027"}}, {"USt", {"2025", "2026"}}, {"EUER", {"2025", "2026"}},
      {"GewSt", {"2025", "2026"}}, {"ESt", {"2025", "2026"}}, {"ZMDO", {""}},
      {"EUn", {"202501"}},
      {"PostfachAnfrage", {"32"}}, {"PostfachBestaetigung", {"32"}},
      {"ElsterVaStDaten", {"32"}}, {"SpezRechtTeilnahme", {""}}, {"SpezRechtAntrag", {""}},
      {"SpezRechtFreischaltung", {""}}};
  const auto found = kModules.find(kind);
  return found != kModules.end() && found->second.contains(std::string(year));
}

// A wrong payload or case ends the check at once, because the later steps read from the case
// element. After that, findings are collected, so one document can yield several.
void check_ustva(const Node& payload, std::string_view year, std::vector<Finding>& findings) {
  const std::string ns = "http://finkonsens.de/elster/elsteranmeldung/ustva/v" + std::string(year);
  if (payload.name != "Anmeldungssteuern" || payload.ns != ns) {
    findings.push_back({"/Anmeldungssteuern", "Die Nutzdaten gehören nicht zur Umsatzsteuer-Voranmeldung " +
                                                  std::string(year) + "."});
    return;
  }
  const Node* steuerfall = payload.child("Steuerfall");
  // Only the first child of Steuerfall is looked at, so the case element has to come first.
  const Node* vat = steuerfall && !steuerfall->children.empty() ? steuerfall->children.front().get() : nullptr;
  static const std::set<std::string> kCases{"Umsatzsteuervoranmeldung", "Umsatzsteuersondervorauszahlung",
                                            "Dauerfristverlaengerung"};
  if (vat == nullptr || !kCases.contains(vat->name)) {
    findings.push_back({"/Anmeldungssteuern/Steuerfall", "Der Steuerfall fehlt."});
    return;
  }
  if (vat->child_text("Jahr") != year) findings.push_back({"/Jahr", "Das Jahr passt nicht zur Datenart."});
  if (!digits(vat->child_text("Steuernummer"), 13)) {
    findings.push_back({"/Steuernummer", "Die Steuernummer hat nicht 13 Stellen."});
  }
  // The two other cases end here: they need no period, Kz09 or Kz83. Kz38 may be absent, but if
  // present it must be a whole number, so an empty Kz38 is a finding.
  if (vat->name != "Umsatzsteuervoranmeldung") {
    if (vat->child("Kz38") != nullptr && !is_integer(vat->child_text("Kz38"))) {
      findings.push_back({"/Kz38", "Die Sondervorauszahlung ist in ganzen Euro anzugeben."});
    }
    return;
  }
  const std::string period = vat->child_text("Zeitraum");
  static const std::set<std::string> kPeriods{"01", "02", "03", "04", "05", "06", "07", "08",
                                              "09", "10", "11", "12", "41", "42", "43", "44"};
  if (!kPeriods.contains(period)) findings.push_back({"/Zeitraum", "Der Zeitraum ist ungültig."});
  // Codes listed here need two decimals, every other checked code a whole number: Kz83 takes
  // "190.00" but not "190", Kz81 takes "1000" but not "1000.00".
  static const std::set<std::string> kCents{"36", "39", "47", "53", "59", "61", "62", "63", "64",
                                            "65", "66", "67", "69", "74", "80", "83", "85", "96", "98"};
  bool has_83 = false;
  for (const auto& kz : vat->children) {
    if (!kz->name.starts_with("Kz")) continue;
    const std::string code = kz->name.substr(2);
    // These three are exempt from the amount check; without this line their text would have to be
    // a whole number.
    if (code == "09" || code == "10" || code == "70") continue;
    // Notes presence before the spelling is judged, so a badly written Kz83 is reported once and
    // not also as missing.
    has_83 = has_83 || code == "83";
    const bool ok = kCents.contains(code) ? is_cents(kz->text) : is_integer(kz->text);
    if (!ok) findings.push_back({"/Umsatzsteuervoranmeldung/" + kz->name, "Der Betrag ist falsch geschrieben."});
  }
  if (vat->child("Kz09") == nullptr) findings.push_back({"/Kz09", "Die Herstellerangabe fehlt."});
  if (!has_83) findings.push_back({"/Kz83", "Die verbleibende Vorauszahlung fehlt."});
}

void check_summary_report(const Node& payload, std::vector<Finding>& findings) {
  if (payload.name != "zm" || payload.ns != kTransfer || payload.attributes.count("version") == 0) {
    findings.push_back({"/zm", "Die Nutzdaten sind keine Zusammenfassende Meldung."});
    return;
  }
  // A missing company element leaves the number empty, which then fails the same test as a
  // malformed one. Valid is "DE" plus nine digits, 11 characters in all, as in "DE123456789".
  const Node* company = payload.child("unternehmer");
  const std::string own = company ? company->child_text("knri") : "";
  if (!(own.size() == 11 && own.starts_with("DE") && digits(own.substr(2), 9))) {
    findings.push_back({"/knri", "Die eigene USt-IdNr. ist ungültig."});
  }
}

void check_declaration(const Node& payload, std::string_view kind, std::string_view year,
                       std::vector<Finding>& findings) {
  // The lookup with at() throws for a kind not in this table, so the caller must pass only these
  // four. For "USt" and "2025" the payload has to be element E50 in a namespace ending in
  // "/ust/e50/v2025".
  static const std::map<std::string, std::pair<std::string, std::string>, std::less<>> kForms{
      {"USt", {"ust", "50"}}, {"EUER", {"euer", "77"}}, {"GewSt", {"gewst", "20"}}, {"ESt", {"est", "10"}}};
  const auto& [word, number] = kForms.at(std::string(kind));
  const std::string ns = "http://finkonsens.de/elster/elstererklaerung/" + word + "/e" + number + "/v" +
                         std::string(year);
  if (payload.name != "E" + number || payload.ns != ns) {
    findings.push_back({"/E" + number, "Die Nutzdaten passen nicht zur Datenart."});
    return;
  }
  const Node* vorsatz = payload.child("Vorsatz");
  if (vorsatz == nullptr || vorsatz->child_text("Unterfallart") != number || vorsatz->child_text("Zeitraum") != year) {
    findings.push_back({"/Vorsatz", "Der Vorsatz passt nicht zur Erklärung."});
  } else if (!digits(vorsatz->child_text("StNr"), 13)) {
    findings.push_back({"/Vorsatz/StNr", "Die Steuernummer hat nicht 13 Stellen."});
  }
}

}  // namespace

// Data that cannot be parsed, or has no TransferHeader, counts as unmarked. The marker must match
// exactly, without surrounding spaces.
bool has_test_marker(std::string_view data) {
  auto tree = parse(data);
  if (!tree || tree->root.children.empty()) return false;
  const Node* header = tree->root.children.front()->child("TransferHeader");
  return header != nullptr && header->child_text("Testmerker") == "700000004";
}

// An empty result means no objection. The checks up to the payload build on each other, so the
// first failure there is returned alone; only the form checks at the end can add several findings.
std::vector<Finding> check_document(std::string_view data, std::string_view data_kind_version) {
  std::vector<Finding> findings;
  // Runs before parsing, so a forbidden character is reported as such even in a document that is
  // not well-formed.
  if (auto c = foreign_character(data)) {
    findings.push_back({"/", "Das Zeichen U+" + std::to_string(*c) + " ist in ELSTER nicht erlaubt."});
    return findings;
  }
  auto tree = parse(data);
  if (!tree || tree->root.children.empty()) return {{"/", "Die Daten sind kein wohlgeformtes XML."}};
  const Node& elster = *tree->root.children.front();
  if (elster.name != "Elster" || elster.ns != kTransfer) return {{"/Elster", "Das Wurzelelement ist falsch."}};
  const Node* header = elster.child("TransferHeader");
  const std::string kind = header ? header->child_text("DatenArt") : "";
  // "UStVA_2026", "ZMDO", or procedure, data kind and version: "ElsterFSE_EUn_202501".
  std::string_view told_kind = data_kind_version.substr(0, data_kind_version.find('_'));
  // The min() keeps the start within the text when there is no underscore: "ZMDO" gives min(5, 4)
  // = 4 and an empty year. "UStVA_2026" gives min(6, 10) = 6 and "2026".
  std::string_view year = data_kind_version.substr(std::min(told_kind.size() + 1, data_kind_version.size()));
  // With three parts the first is dropped: "ElsterFSE_EUn_202501" leaves "EUn_202501" at first,
  // then kind "EUn" and year "202501".
  if (const auto second = year.find('_'); second != std::string_view::npos) {
    told_kind = year.substr(0, second);
    year = year.substr(second + 1);
  }
  if (kind != told_kind) return {{"/DatenArt", "Die Datenart passt nicht zur übergebenen Datenart."}};
  if (!has_check_module(kind, year)) {
    return {{"/DatenArt", "Für " + std::string(data_kind_version) + " gibt es kein Prüfmodul."}};
  }
  const Node* part = elster.child("DatenTeil");
  const Node* block = part ? part->child("Nutzdatenblock") : nullptr;
  const Node* payload_parent = block ? block->child("Nutzdaten") : nullptr;
  if (payload_parent == nullptr || payload_parent->children.empty()) return {{"/Nutzdaten", "Die Nutzdaten fehlen."}};
  const Node& payload = *payload_parent->children.front();
  // Kinds with no branch here, such as EUn or PostfachAnfrage, pass once Nutzdaten has a child
  // element; their content is not looked at.
  if (kind == "UStVA") {
    check_ustva(payload, year, findings);
  } else if (kind == "ZMDO") {
    check_summary_report(payload, findings);
  } else if (kind == "USt" || kind == "EUER" || kind == "GewSt" || kind == "ESt") {
    check_declaration(payload, kind, year, findings);
  }
  return findings;
}

}  // namespace standin
