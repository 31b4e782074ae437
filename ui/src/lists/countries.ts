// The countries the views choose from and show: the EU member states with
// their names in the seven interface languages, the other countries and
// territories, and the further names that count for a country.

import type { Language } from "../client/commands";
import { currentLanguage, LANGUAGES, LOCALES } from "../i18n";

/** Names in the interface languages' order: de, en, es, fr, tr, pl, hr. */
type Names = readonly [string, string, string, string, string, string, string];

export const EU_COUNTRIES: Record<string, Names> = {
  AT: ["Österreich", "Austria", "Austria", "Autriche", "Avusturya", "Austria", "Austrija"],
  BE: ["Belgien", "Belgium", "Bélgica", "Belgique", "Belçika", "Belgia", "Belgija"],
  BG: ["Bulgarien", "Bulgaria", "Bulgaria", "Bulgarie", "Bulgaristan", "Bułgaria", "Bugarska"],
  CY: ["Zypern", "Cyprus", "Chipre", "Chypre", "Kıbrıs", "Cypr", "Cipar"],
  CZ: ["Tschechien", "Czechia", "Chequia", "Tchéquie", "Çekya", "Czechy", "Češka"],
  DE: ["Deutschland", "Germany", "Alemania", "Allemagne", "Almanya", "Niemcy", "Njemačka"],
  DK: ["Dänemark", "Denmark", "Dinamarca", "Danemark", "Danimarka", "Dania", "Danska"],
  EE: ["Estland", "Estonia", "Estonia", "Estonie", "Estonya", "Estonia", "Estonija"],
  ES: ["Spanien", "Spain", "España", "Espagne", "İspanya", "Hiszpania", "Španjolska"],
  FI: ["Finnland", "Finland", "Finlandia", "Finlande", "Finlandiya", "Finlandia", "Finska"],
  FR: ["Frankreich", "France", "Francia", "France", "Fransa", "Francja", "Francuska"],
  GR: ["Griechenland", "Greece", "Grecia", "Grèce", "Yunanistan", "Grecja", "Grčka"],
  HR: ["Kroatien", "Croatia", "Croacia", "Croatie", "Hırvatistan", "Chorwacja", "Hrvatska"],
  HU: ["Ungarn", "Hungary", "Hungría", "Hongrie", "Macaristan", "Węgry", "Mađarska"],
  IE: ["Irland", "Ireland", "Irlanda", "Irlande", "İrlanda", "Irlandia", "Irska"],
  IT: ["Italien", "Italy", "Italia", "Italie", "İtalya", "Włochy", "Italija"],
  LT: ["Litauen", "Lithuania", "Lituania", "Lituanie", "Litvanya", "Litwa", "Litva"],
  LU: ["Luxemburg", "Luxembourg", "Luxemburgo", "Luxembourg", "Lüksemburg", "Luksemburg", "Luksemburg"],
  LV: ["Lettland", "Latvia", "Letonia", "Lettonie", "Letonya", "Łotwa", "Latvija"],
  MT: ["Malta", "Malta", "Malta", "Malte", "Malta", "Malta", "Malta"],
  NL: ["Niederlande", "Netherlands", "Países Bajos", "Pays-Bas", "Hollanda", "Holandia", "Nizozemska"],
  PL: ["Polen", "Poland", "Polonia", "Pologne", "Polonya", "Polska", "Poljska"],
  PT: ["Portugal", "Portugal", "Portugal", "Portugal", "Portekiz", "Portugalia", "Portugal"],
  RO: ["Rumänien", "Romania", "Rumanía", "Roumanie", "Romanya", "Rumunia", "Rumunjska"],
  SE: ["Schweden", "Sweden", "Suecia", "Suède", "İsveç", "Szwecja", "Švedska"],
  SI: ["Slowenien", "Slovenia", "Eslovenia", "Slovénie", "Slovenya", "Słowenia", "Slovenija"],
  SK: ["Slowakei", "Slovakia", "Eslovaquia", "Slovaquie", "Slovakya", "Słowacja", "Slovačka"],
};

/** Long, short and own-language names that also mean a member state. */
export const EU_FURTHER_NAMES: Record<string, readonly string[]> = {
  BG: ["Republik Bulgarien", "Republic of Bulgaria", "България"],
  CY: ["Republik Zypern", "Republic of Cyprus", "Κύπρος"],
  EE: ["Republik Estland", "Republic of Estonia", "Eesti"],
  FI: ["Republik Finnland", "Republic of Finland", "Suomi"],
  HR: ["Republik Kroatien", "Republic of Croatia"],
  LT: ["Republik Litauen", "Republic of Lithuania", "Lietuva"],
  LV: ["Republik Lettland", "Republic of Latvia"],
  MT: ["Republik Malta", "Republic of Malta"],
  SI: ["Republik Slowenien", "Republic of Slovenia"],
  SK: ["Slovak Republic", "Slowakische Republik", "Slovensko"],
  RO: ["Republik Rumänien", "România"],
  AT: ["Republik Österreich", "Republic of Austria"],
  BE: ["Königreich Belgien", "Kingdom of Belgium", "België"],
  CZ: ["Tschechische Republik", "Czech Republic", "Tschechei", "Česko", "Česká republika"],
  DE: ["D", "BRD", "Bundesrepublik Deutschland", "Federal Republic of Germany"],
  DK: ["Königreich Dänemark", "Kingdom of Denmark", "Danmark"],
  ES: ["Königreich Spanien", "Kingdom of Spain"],
  FR: ["Französische Republik", "French Republic"],
  GR: ["Hellenische Republik", "Hellenic Republic", "Hellas", "Ελλάδα"],
  IE: ["Republik Irland", "Republic of Ireland", "Éire"],
  IT: ["Italienische Republik", "Italian Republic"],
  LU: ["Großherzogtum Luxemburg", "Grand Duchy of Luxembourg", "Lëtzebuerg"],
  NL: ["Holland", "Königreich der Niederlande", "Kingdom of the Netherlands", "The Netherlands", "Nederland"],
  PL: ["Republik Polen", "Republic of Poland"],
  PT: ["Portugiesische Republik", "Portuguese Republic"],
  SE: ["Königreich Schweden", "Kingdom of Sweden", "Sverige"],
  HU: ["Magyarország"],
};

/** Codes outside the member states that count like one by their names: Monaco and Northern Ireland. */
export const EU_LIKE_NAMES: Record<string, readonly string[]> = {
  MC: ["MC", "Monaco", "Mónaco", "Monako"],
  XI: ["XI", "Nordirland", "Northern Ireland", "Irlanda del Norte", "Irlande du Nord", "Kuzey İrlanda", "Irlandia Północna", "Sjeverna Irska"],
};

/** The other countries and territories with their German names; the other languages' names are the engine's. */
export const OTHER_COUNTRIES: Record<string, string> = {
  AD: "Andorra", AE: "Vereinigte Arabische Emirate", AF: "Afghanistan", AG: "Antigua und Barbuda", AI: "Anguilla", AL: "Albanien",
  AM: "Armenien", AO: "Angola", AQ: "Antarktis", AR: "Argentinien", AS: "Amerikanisch-Samoa", AU: "Australien", AW: "Aruba",
  AX: "Ålandinseln", AZ: "Aserbaidschan", BA: "Bosnien und Herzegowina", BB: "Barbados", BD: "Bangladesch", BF: "Burkina Faso",
  BH: "Bahrain", BI: "Burundi", BJ: "Benin", BL: "St. Barthélemy", BM: "Bermuda", BN: "Brunei Darussalam", BO: "Bolivien",
  BQ: "Karibische Niederlande", BR: "Brasilien", BS: "Bahamas", BT: "Bhutan", BV: "Bouvetinsel", BW: "Botsuana", BY: "Belarus",
  BZ: "Belize", CA: "Kanada", CC: "Kokosinseln", CD: "Kongo-Kinshasa", CF: "Zentralafrikanische Republik",
  CG: "Kongo-Brazzaville", CH: "Schweiz", CI: "Côte d’Ivoire", CK: "Cookinseln", CL: "Chile", CM: "Kamerun", CN: "China",
  CO: "Kolumbien", CR: "Costa Rica", CU: "Kuba", CV: "Cabo Verde", CW: "Curaçao", CX: "Weihnachtsinsel", DJ: "Dschibuti",
  DM: "Dominica", DO: "Dominikanische Republik", DZ: "Algerien", EA: "Ceuta und Melilla", EC: "Ecuador", EG: "Ägypten",
  EH: "Westsahara", ER: "Eritrea", ET: "Äthiopien", FJ: "Fidschi", FK: "Falklandinseln", FM: "Mikronesien", FO: "Färöer",
  GA: "Gabun", GB: "Vereinigtes Königreich", GD: "Grenada", GE: "Georgien", GF: "Französisch-Guayana", GG: "Guernsey",
  GH: "Ghana", GI: "Gibraltar", GL: "Grönland", GM: "Gambia", GN: "Guinea", GP: "Guadeloupe", GQ: "Äquatorialguinea",
  GS: "Südgeorgien und die Südlichen Sandwichinseln", GT: "Guatemala", GU: "Guam", GW: "Guinea-Bissau", GY: "Guyana",
  HK: "Sonderverwaltungsregion Hongkong", HM: "Heard und McDonaldinseln", HN: "Honduras", HT: "Haiti", IC: "Kanarische Inseln",
  ID: "Indonesien", IL: "Israel", IM: "Isle of Man", IN: "Indien", IO: "Britisches Territorium im Indischen Ozean", IQ: "Irak",
  IR: "Iran", IS: "Island", JE: "Jersey", JM: "Jamaika", JO: "Jordanien", JP: "Japan", KE: "Kenia", KG: "Kirgisistan",
  KH: "Kambodscha", KI: "Kiribati", KM: "Komoren", KN: "St. Kitts und Nevis", KP: "Nordkorea", KR: "Südkorea", KW: "Kuwait",
  KY: "Kaimaninseln", KZ: "Kasachstan", LA: "Laos", LB: "Libanon", LC: "St. Lucia", LI: "Liechtenstein", LK: "Sri Lanka",
  LR: "Liberia", LS: "Lesotho", LY: "Libyen", MA: "Marokko", MD: "Republik Moldau", ME: "Montenegro", MF: "St. Martin",
  MG: "Madagaskar", MH: "Marshallinseln", MK: "Nordmazedonien", ML: "Mali", MM: "Myanmar", MN: "Mongolei",
  MO: "Sonderverwaltungsregion Macau", MP: "Nördliche Marianen", MQ: "Martinique", MR: "Mauretanien", MS: "Montserrat",
  MU: "Mauritius", MV: "Malediven", MW: "Malawi", MX: "Mexiko", MY: "Malaysia", MZ: "Mosambik", NA: "Namibia",
  NC: "Neukaledonien", NE: "Niger", NF: "Norfolkinsel", NG: "Nigeria", NI: "Nicaragua", NO: "Norwegen", NP: "Nepal", NR: "Nauru",
  NU: "Niue", NZ: "Neuseeland", OM: "Oman", PA: "Panama", PE: "Peru", PF: "Französisch-Polynesien", PG: "Papua-Neuguinea",
  PH: "Philippinen", PK: "Pakistan", PM: "St. Pierre und Miquelon", PN: "Pitcairninseln", PR: "Puerto Rico",
  PS: "Palästinensische Autonomiegebiete", PW: "Palau", PY: "Paraguay", QA: "Katar", RE: "Réunion", RS: "Serbien", RU: "Russland",
  RW: "Ruanda", SA: "Saudi-Arabien", SB: "Salomonen", SC: "Seychellen", SD: "Sudan", SG: "Singapur", SH: "St. Helena",
  SJ: "Spitzbergen und Jan Mayen", SL: "Sierra Leone", SM: "San Marino", SN: "Senegal", SO: "Somalia", SR: "Suriname",
  SS: "Südsudan", ST: "São Tomé und Príncipe", SV: "El Salvador", SX: "Sint Maarten", SY: "Syrien", SZ: "Eswatini",
  TC: "Turks- und Caicosinseln", TD: "Tschad", TF: "Französische Süd- und Antarktisgebiete", TG: "Togo", TH: "Thailand",
  TJ: "Tadschikistan", TK: "Tokelau", TL: "Timor-Leste", TM: "Turkmenistan", TN: "Tunesien", TO: "Tonga", TR: "Türkei",
  TT: "Trinidad und Tobago", TV: "Tuvalu", TW: "Taiwan", TZ: "Tansania", UA: "Ukraine", UG: "Uganda",
  UM: "Amerikanische Überseeinseln", US: "Vereinigte Staaten", UY: "Uruguay", UZ: "Usbekistan", VA: "Vatikanstadt",
  VC: "St. Vincent und die Grenadinen", VE: "Venezuela", VG: "Britische Jungferninseln", VI: "Amerikanische Jungferninseln",
  VN: "Vietnam", VU: "Vanuatu", WF: "Wallis und Futuna", WS: "Samoa", XK: "Kosovo", YE: "Jemen", YT: "Mayotte", ZA: "Südafrika",
  ZM: "Sambia", ZW: "Simbabwe",
};

export const OTHER_FURTHER_NAMES: Record<string, readonly string[]> = {
  GB: ["Großbritannien", "Great Britain", "England", "Schottland", "Scotland", "Wales", "UK"],
  US: ["Vereinigte Staaten von Amerika", "United States of America", "USA", "Amerika", "America"],
  CN: ["Volksrepublik China"],
  HK: ["Hongkong", "Hong Kong"],
  TR: ["Turkey"],
  IC: ["Kanaren", "Islas Canarias", "Kanarski otoci"],
  EA: ["Ceuta", "Melilla"],
  AX: ["Åland", "Aland", "Ahvenanmaa"],
  RE: ["La Reunion"],
  GF: ["Guyane"],
};

export const isEuCountry = (code: string) => code in EU_COUNTRIES;

const displayNames = new Map<Language, Intl.DisplayNames | null>();

function engineName(code: string, language: Language): string | null {
  if (!displayNames.has(language)) {
    try {
      displayNames.set(language, new Intl.DisplayNames([LOCALES[language]], { type: "region", fallback: "none" }));
    } catch {
      displayNames.set(language, null);
    }
  }
  try {
    return displayNames.get(language)?.of(code) ?? null;
  } catch {
    return null;
  }
}

/** A country's name in a language: the table's for member states and in German, the engine's otherwise, else the German one. */
export function countryName(code: string, language: Language = currentLanguage()): string {
  const member = EU_COUNTRIES[code];
  if (member) return member[LANGUAGES.indexOf(language)] ?? member[0];
  const german = OTHER_COUNTRIES[code];
  if (german === undefined) return code;
  return language === "de" ? german : engineName(code, language) ?? german;
}

/** Every country code, member states first, each part in table order. */
export const COUNTRY_CODES: readonly string[] = [...Object.keys(EU_COUNTRIES), ...Object.keys(OTHER_COUNTRIES)];
