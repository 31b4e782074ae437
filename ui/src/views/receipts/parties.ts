// The parties a document's text names: its address blocks with their role
// (sender, recipient, the business itself, or unlabelled), the address, and
// the contact and bank fields written under it.

export type PartyRole = "sender" | "recipient" | "business" | "unknown";

export interface PartyAddress {
  name: string;
  street: string;
  postalCode: string;
  city: string;
  country: string;
}

export interface PartyProfileFields {
  vatId?: string;
  taxNumber?: string;
  email?: string;
  phone?: string;
  website?: string;
  bankName?: string;
  iban?: string;
  bic?: string;
}

export interface TextParty {
  role: PartyRole;
  party: PartyAddress;
  profileFields: PartyProfileFields;
  sourceText: string;
}

const MAX_TEXT = 200_000;
const MAX_BLOCK_LINES = 14;
const MAX_NAME = 160;

const alternatives = (words: string[]) => words.map((word) => word.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&").replace(/ /g, "\\s+")).join("|");

const HEADINGS: [PartyRole, string[]][] = [
  ["sender", ["absender", "rechnungssteller", "leistungserbringer", "lieferant", "vendor", "supplier", "seller", "invoice from", "from",
    "verkauf von", "verkauft von", "sold by"]],
  ["recipient", ["empfänger", "rechnungsempfänger", "rechnungsadresse", "lieferadresse", "rechnung an", "kunde", "customer", "bill to",
    "billed to", "invoice to", "ship to", "buyer"]],
  ["business", ["firma", "firmenname", "name / firma", "geschäftsbezeichnung", "betriebsname", "name des gewerbetreibenden",
    "business name", "company name"]],
];

// Longer headings first, so "rechnung an" is not read as a document word and "kunde" not before "kundennummer".
const HEADING = HEADINGS.map(([role, words]) => ({
  role, pattern: new RegExp(`^(?:${alternatives([...words].sort((a, b) => b.length - a.length))})(?![\\p{L}\\d])\\s*:?\\s*(.*)$`, "iu"),
}));

const DOCUMENT_WORDS = ["rechnungsnummer", "rechnungsdatum", "rechnungsbetrag", "rechnung nr", "rechnung", "invoice number",
  "invoice date", "invoice no", "invoice", "belegdatum", "kundennummer", "customer number", "customer id", "datum", "date", "position",
  "beschreibung", "description", "menge", "quantity", "subtotal", "total", "gesamt", "netto", "brutto", "zahlung", "payment",
  "bankverbindung", "bank details"];
const DOCUMENT_LINE = new RegExp(`^(?:(?:${alternatives(DOCUMENT_WORDS)})(?![\\p{L}])|---\\s*(?:seite|page)\\b)`, "iu");

const STREET = /^\p{L}[\p{L}.'’\- ]*\s\d{1,5}\s?\p{L}?(?:\s?[-/]\s?\d{1,5}\s?\p{L}?)?$/u;
const POSTCODE_START = /^\d{5}\s+\p{L}/u;
const POSTCODE_CITY = /^(?:(\p{Lu}{1,2})\s*[- ]\s*)?(\d{4,6})\s+(\p{L}.*)$/u;
const WEB = /(?:https?:\/\/|www\.)[^\s|·,;]+/iu;
const EMAIL = /[\p{L}\d._%+-]+@[\p{L}\d.-]+\.\p{L}{2,}/u;
const CONTACT_LABEL = /^(?:ust|vat|steuer|tax|e-?mail|mail|tel|telefon|phone|fax|mobil|web|website|internet|bank|iban|bic|swift|blz)(?![\p{L}])/iu;
const COUNTRIES = ["Deutschland", "Germany", "Österreich", "Austria", "Schweiz", "Switzerland", "United Kingdom", "United States", "France",
  "Frankreich", "Niederlande", "Netherlands"];

const VALUE_END = String.raw`(?=\s+(?:IBAN|BIC|SWIFT|BLZ|USt|Steuernummer|Steuer-Nr|Tel|Fax|E-Mail)(?![\p{L}])|\s*[|·]|$)`;
const field = (labels: string) => new RegExp(`^(?:${labels})(?![\\p{L}])[\\s.:#]*(.+?)${VALUE_END}`, "iu");
const PROFILE_FIELDS: [keyof PartyProfileFields, RegExp][] = [
  ["vatId", field(String.raw`ust[.\- ]?id[.\- ]?nr|ust[.\- ]?id|ust[.\- ]?identifikationsnummer|vat\s+id|vat\s+number|vat\s+no|vat`)],
  ["taxNumber", field(String.raw`steuernummer|steuer-nr|steuernr|tax\s+number|tax\s+id`)],
  ["phone", field(String.raw`telefon|tel|phone`)],
  ["bankName", field(String.raw`bankname|bank`)],
  ["iban", field("iban")],
  ["bic", field("bic|swift")],
];

const isContactLine = (line: string) => CONTACT_LABEL.test(line) || WEB.test(line) && line.replace(WEB, "").trim().length === 0;
const letters = (line: string) => (line.match(/\p{L}/gu) ?? []).length;

/** The lines of the text as the reader sees them: spaces collapsed, empty lines dropped. */
function readableLines(text: string): string[] {
  return text.slice(0, MAX_TEXT).split(/\r?\n/).map((line) => line.replace(/[\t\u00a0 ]+/g, " ").trim()).filter(Boolean);
}

interface Block { role: PartyRole; lines: string[] }

function blocksOf(lines: string[]): Block[] {
  const blocks: Block[] = [];
  let current: Block | null = null;
  lines.forEach((line, index) => {
    const heading = HEADING.map(({ role, pattern }) => ({ role, match: pattern.exec(line) })).find(({ match }) => match);
    if (heading?.match) {
      current = { role: heading.role, lines: heading.match[1]!.trim() ? [heading.match[1]!.trim()] : [] };
      blocks.push(current);
      return;
    }
    if (DOCUMENT_LINE.test(line)) {
      current = null;
      return;
    }
    if (current) {
      if (current.lines.length < MAX_BLOCK_LINES) current.lines.push(line);
      return;
    }
    const addressFollows = /\p{L}/u.test(line) && STREET.test(lines[index + 1] ?? "") && POSTCODE_START.test(lines[index + 2] ?? "");
    if (blocks.length === 0 || addressFollows) {
      current = { role: "unknown", lines: [line] };
      blocks.push(current);
    }
  });
  return blocks;
}

function profileFieldsOf(lines: string[]): PartyProfileFields {
  const fields: PartyProfileFields = {};
  for (const line of lines) {
    for (const [key, pattern] of PROFILE_FIELDS) {
      if (fields[key]) continue;
      const value = pattern.exec(line)?.[1]?.trim();
      if (!value) continue;
      fields[key] = key === "iban" || key === "bic" ? value.replace(/\s+/g, "").toUpperCase() : value;
      break;
    }
  }
  const text = lines.join("\n");
  const email = EMAIL.exec(text)?.[0];
  if (email) fields.email = email;
  const web = WEB.exec(text)?.[0];
  if (web) fields.website = web;
  return fields;
}

function partyOf(block: Block): TextParty | null {
  const nameIndex = block.lines.findIndex((line) => !isContactLine(line) && !/^\d/.test(line) && letters(line) >= 2);
  const name = block.lines[nameIndex];
  if (name === undefined || name.length > MAX_NAME) return null;
  const after = block.lines.slice(nameIndex + 1);
  const place = after.map((line) => POSTCODE_CITY.exec(line)).find(Boolean);
  const street = after.find((line) => !isContactLine(line) && STREET.test(line)) ?? "";
  const labelled = after.map((line) => /^(?:land|country)\s*:\s*(.+)$/iu.exec(line)?.[1]?.trim()).find(Boolean);
  const country = labelled ?? after.find((line) => COUNTRIES.includes(line)) ?? "";
  return {
    role: block.role,
    party: { name, street, postalCode: place?.[2] ?? "", city: place?.[3]?.trim() ?? "", country },
    profileFields: block.role === "unknown" ? {} : profileFieldsOf(block.lines),
    sourceText: block.lines.join("\n"),
  };
}

/** The parties of a text, each role and block text once. */
export function textParties(text: string): TextParty[] {
  const seen = new Set<string>();
  const parties: TextParty[] = [];
  for (const block of blocksOf(readableLines(text))) {
    const party = partyOf(block);
    if (!party) continue;
    const key = `${party.role}\n${party.sourceText}`;
    if (seen.has(key)) continue;
    seen.add(key);
    parties.push(party);
  }
  return parties;
}

/** The parties of one role, or the unlabelled ones when no block has that role. */
export function partiesFor(parties: TextParty[], role: Exclude<PartyRole, "unknown">): TextParty[] {
  const own = parties.filter((party) => party.role === role);
  return own.length ? own : parties.filter((party) => party.role === "unknown");
}

/** A name as partners are compared: without accents, case, "ß" and everything but letters and digits. */
export function normalizedName(name: string): string {
  return name.normalize("NFD").replace(/\p{M}/gu, "").toLocaleLowerCase("de-DE").replace(/ß/g, "ss").replace(/[^\p{L}\d]/gu, "");
}
