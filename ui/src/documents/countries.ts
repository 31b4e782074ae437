// Country texts as people type them ("Deutschland", "BRD", "Holland",
// "USA", "DE") to ISO codes, and where a recipient sits for VAT: at home,
// elsewhere in the EU, or outside it.

import type { Recipient } from "./model";

const INTERFACE_LANGUAGES = ["de", "en", "es", "fr", "hr", "pl", "tr"];

/** The member states with the languages their own names are written in. */
const EU_MEMBERS: Record<string, string[]> = {
  AT: ["de"], BE: ["nl", "fr", "de"], BG: ["bg"], CY: ["el", "tr"], CZ: ["cs"], DE: ["de"], DK: ["da"], EE: ["et"],
  ES: ["es", "ca", "eu", "gl"], FI: ["fi", "sv"], FR: ["fr"], GR: ["el"], HR: ["hr"], HU: ["hu"], IE: ["ga", "en"],
  IT: ["it"], LT: ["lt"], LU: ["lb", "fr", "de"], LV: ["lv"], MT: ["mt", "en"], NL: ["nl"], PL: ["pl"], PT: ["pt"],
  RO: ["ro"], SE: ["sv"], SI: ["sl"], SK: ["sk"],
};

/** Long official names, short forms and old names the display names do not give. */
const EU_ALIASES: Record<string, string[]> = {
  AT: ["Republik Österreich", "Republic of Austria"],
  BE: ["Königreich Belgien", "Kingdom of Belgium", "Belgique", "België"],
  CZ: ["Tschechische Republik", "Czech Republic", "Tschechei", "Česko", "Česká republika"],
  DE: ["Bundesrepublik Deutschland", "BRD", "D", "Federal Republic of Germany", "Deutschland"],
  ES: ["Königreich Spanien", "Kingdom of Spain"],
  FR: ["Französische Republik", "French Republic", "République française"],
  GR: ["Hellas", "Hellenic Republic", "Griechische Republik", "Ελλάδα", "Ellada", "el"],
  HR: ["Republik Kroatien", "Republic of Croatia", "Republika Hrvatska"],
  IE: ["Republik Irland", "Republic of Ireland", "Éire", "Eire"],
  IT: ["Italienische Republik", "Italian Republic", "Repubblica Italiana"],
  LU: ["Großherzogtum Luxemburg", "Grand Duchy of Luxembourg", "Lëtzebuerg"],
  NL: ["Holland", "Königreich der Niederlande", "Kingdom of the Netherlands", "Nederland"],
  PL: ["Republik Polen", "Republic of Poland", "Rzeczpospolita Polska"],
  PT: ["Portugiesische Republik", "Portuguese Republic", "República Portuguesa"],
  SK: ["Slowakische Republik", "Slovak Republic", "Slovensko"],
  SI: ["Republik Slowenien", "Republic of Slovenia", "Slovenija"],
  FI: ["Suomi", "Republik Finnland", "Republic of Finland"],
  SE: ["Königreich Schweden", "Kingdom of Sweden", "Sverige"],
  DK: ["Königreich Dänemark", "Kingdom of Denmark", "Danmark"],
  HU: ["Magyarország", "Ungarische Republik"],
  MC: ["Monaco", "Fürstentum Monaco", "Principality of Monaco", "Mónaco", "Monako"],
  XI: ["Nordirland", "Northern Ireland", "Irlanda del Norte", "Irlande du Nord", "Sjeverna Irska", "Irlandia Północna", "Kuzey İrlanda"],
};

/** The other regions with ISO codes, plus Ceuta and Melilla (EA), the Canary Islands (IC) and Kosovo (XK). */
const WORLD_CODES = (
  "AD AE AF AG AI AL AM AO AQ AR AS AU AW AX AZ BA BB BD BF BH BI BJ BL BM BN BO BQ BR BS BT BV BW BY BZ CA CC CD CF " +
  "CG CH CI CK CL CM CN CO CR CU CV CW CX DJ DM DO DZ EC EG EH ER ET FJ FK FM FO GA GB GD GE GF GG GH GI GL GM GN GP GQ " +
  "GS GT GU GW GY HK HM HN HT ID IL IM IN IO IQ IR IS JE JM JO JP KE KG KH KI KM KN KP KR KW KY KZ LA LB LC LI LK LR LS " +
  "LY MA MD ME MF MG MH MK ML MM MN MO MP MQ MR MS MU MV MW MX MY MZ NA NC NE NF NG NI NO NP NR NU NZ OM PA PE PF PG " +
  "PH PK PM PN PR PS PW PY QA RE RS RU RW SA SB SC SD SG SH SJ SL SM SN SO SR SS ST SV SX SY SZ TC TD TF TG TH TJ TK " +
  "TL TM TN TO TR TT TV TW TZ UA UG UM US UY UZ VA VC VE VG VI VN VU WF WS YE YT ZA ZM ZW EA IC XK"
).split(" ");

const WORLD_ALIASES: Record<string, string[]> = {
  GB: ["Großbritannien", "Grossbritannien", "England", "Scotland", "Schottland", "Wales", "UK", "United Kingdom", "Great Britain", "Vereinigtes Königreich"],
  US: ["USA", "U.S.A.", "US", "Vereinigte Staaten", "Vereinigte Staaten von Amerika", "United States of America", "Amerika"],
  HK: ["Hongkong", "Hong Kong"],
  IC: ["Kanaren", "Kanarische Inseln", "Canary Islands", "Canarias", "Islas Canarias"],
  EA: ["Ceuta", "Melilla", "Ceuta und Melilla", "Ceuta and Melilla"],
  AX: ["Åland", "Aland", "Ålandinseln"],
  CH: ["Schweiz", "Suisse", "Svizzera", "Helvetia"],
  RU: ["Russland", "Russische Föderation", "Russian Federation"],
  KR: ["Südkorea", "South Korea", "Korea"],
  AE: ["VAE", "UAE", "Emirate"],
  TR: ["Türkei", "Turkey", "Türkiye"],
  XK: ["Kosovo", "Kosova"],
};

/** Lower case, German umlauts spelled out, dots dropped and blanks collapsed, so spellings meet. */
export function normaliseCountry(text: string): string {
  return text
    .toLowerCase()
    .replace(/ı/g, "i")
    .normalize("NFD")
    .replace(/\u0307/g, "")
    .normalize("NFC")
    .replace(/ä/g, "ae")
    .replace(/ö/g, "oe")
    .replace(/ü/g, "ue")
    .replace(/ß/g, "ss")
    .replace(/\./g, "")
    .replace(/\s+/g, " ")
    .trim();
}

interface Tables {
  eu: Map<string, string>;
  world: Map<string, string>;
}
let tables: Tables | null = null;

function namesOf(code: string, languages: string[]): string[] {
  const names: string[] = [];
  for (const language of languages) {
    try {
      const name = new Intl.DisplayNames([language], { type: "region", fallback: "none" }).of(code);
      if (name) names.push(name);
    } catch {
      // A language this engine has no names for adds none.
    }
  }
  return names;
}

function add(table: Map<string, string>, name: string, code: string) {
  const key = normaliseCountry(name);
  if (key && !table.has(key)) table.set(key, code);
}

function buildTables(): Tables {
  const eu = new Map<string, string>();
  const world = new Map<string, string>();
  for (const [code, own] of Object.entries(EU_MEMBERS)) {
    add(eu, code, code);
    for (const name of namesOf(code, [...INTERFACE_LANGUAGES, ...own])) add(eu, name, code);
  }
  for (const [code, aliases] of Object.entries(EU_ALIASES)) {
    for (const name of [...aliases, ...(code === "MC" ? namesOf(code, INTERFACE_LANGUAGES) : [])]) add(eu, name, code);
  }
  add(eu, "MC", "MC");
  add(eu, "XI", "XI");
  for (const code of WORLD_CODES) for (const name of namesOf(code, INTERFACE_LANGUAGES)) add(world, name, code);
  for (const [code, aliases] of Object.entries(WORLD_ALIASES)) for (const name of aliases) add(world, name, code);
  return { eu, world };
}

const loadTables = () => (tables ??= buildTables());

const KNOWN_CODES = () => new Set([...Object.keys(EU_MEMBERS), "MC", "XI", ...WORLD_CODES]);
let knownCodes: Set<string> | null = null;

/** Codes the e-invoices accept for regions that have no ISO code of their own. */
function toInvoiceCode(code: string): string {
  return ({ EL: "GR", IC: "ES", EA: "ES", XK: "1A" } as Record<string, string>)[code] ?? code;
}

function regionCode(text: string): string | null {
  const upper = text.toUpperCase();
  if (upper === "EL") return "EL";
  let canonical = upper;
  try {
    canonical = new Intl.Locale(`und-${upper}`).region ?? upper;
  } catch {
    return null;
  }
  if (canonical === "UK") canonical = "GB";
  return (knownCodes ??= KNOWN_CODES()).has(canonical) ? canonical : null;
}

/** The ISO 3166 alpha-2 code of a country text, or null when it names no country known here. */
export function countryCode(country: string): string | null {
  const trimmed = country.trim();
  if (/^[A-Za-z]{2}$/.test(trimmed)) {
    const code = regionCode(trimmed);
    if (code) return toInvoiceCode(code);
  }
  const key = normaliseCountry(country);
  if (!key) return null;
  const { eu, world } = loadTables();
  const code = eu.get(key) ?? world.get(key);
  return code ? toInvoiceCode(code) : null;
}

/** The recipient's EU country (with "XI" for Northern Ireland), or null outside the EU or when unknown. */
export function euCountryOf(recipient: Pick<Recipient, "country" | "vatId">): string | null {
  const key = normaliseCountry(recipient.country);
  const code = loadTables().eu.get(key);
  if (code) return toInvoiceCode(code);
  const vatPrefix = recipient.vatId.trim().slice(0, 2).toUpperCase();
  const country = countryCode(recipient.country);
  if (country === null) {
    const fromVatId = loadTables().eu.get(normaliseCountry(vatPrefix));
    return fromVatId ? toInvoiceCode(fromVatId) : null;
  }
  if (country === "GB" && vatPrefix === "XI") return "XI";
  return null;
}

export function isDomesticRecipient(recipient: Pick<Recipient, "country" | "vatId">): boolean {
  const eu = euCountryOf(recipient);
  return eu === "DE" || (eu === null && recipient.country.trim() === "");
}

/** Outside the EU for a service; for goods Northern Ireland counts as EU. */
export function isRecipientOutsideEu(recipient: Pick<Recipient, "country" | "vatId">, goods = false): boolean {
  const eu = euCountryOf(recipient);
  if (eu === "XI") return !goods;
  return eu === null && countryCode(recipient.country) !== null;
}
