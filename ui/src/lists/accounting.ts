// The accounting tables the views share: the standard accounts of both DATEV
// charts, the EÜR line of each category, the DATEV cases, the asset and
// allowance tables, the named category groups and the fixed thresholds.

import { ASSET_CATEGORIES, EXPENSE_CATEGORIES, INCOME_CATEGORIES, TAX_PAYMENT_CATEGORIES, sortCategories } from "./categories";

export type Chart = "SKR03" | "SKR04";
type Pair = readonly [skr03: string, skr04: string];
const pick = (pair: Pair, chart: Chart) => pair[chart === "SKR03" ? 0 : 1];

export const STANDARD_ACCOUNT_LENGTH = 4;
export const STANDARD_BANK_ACCOUNT: Pair = ["1200", "1800"];
export const STANDARD_CASH_ACCOUNT: Pair = ["1000", "1600"];

/** The standard account of each category (account numbers are texts; leading zeros belong to them). */
export const CATEGORY_ACCOUNTS: Record<string, Pair> = {
  "Anlage: Büromöbel": ["0420", "0650"],
  "Anlage: Computer & Peripherie": ["0420", "0650"],
  "Anlage: Pkw": ["0320", "0520"],
  "Anlage: Software": ["0027", "0135"],
  "Anlage: Sonstige Ausstattung": ["0490", "0690"],
  "Anlage: Telefon & Mobilgeräte": ["0490", "0690"],
  Arbeitsmittel: ["4985", "6845"],
  Arbeitszimmer: ["4288", "6348"],
  Bankgebühren: ["4970", "6855"],
  Bewirtung: ["4650", "6640"],
  "Bewirtung Mitarbeiter": ["4140", "6130"],
  Büro: ["4930", "6815"],
  Darlehenszinsen: ["2100", "7300"],
  Dienstleistungen: ["8400", "4400"],
  Erstattungen: ["8400", "4400"],
  Fachliteratur: ["4940", "6820"],
  Fahrtkosten: ["4673", "6673"],
  Fortbildung: ["4945", "6821"],
  Fremdleistungen: ["3100", "5900"],
  Geschenke: ["4630", "6610"],
  "Geschenke nicht abziehbar": ["4635", "6620"],
  Gewerbesteuer: ["4320", "7610"],
  "Kfz-Betriebskosten": ["4530", "6530"],
  "Kfz-Leasing": ["4570", "6560"],
  Kilometerpauschale: ["4590", "6590"],
  Lizenzen: ["8400", "4400"],
  "Löhne & Gehälter": ["4100", "6000"],
  Marketing: ["4600", "6600"],
  "Miete & Leasing (ohne Kfz)": ["4960", "6835"],
  "Miete & Pacht": ["4210", "6310"],
  "Porto & Versand": ["4910", "6800"],
  Privateinlagen: ["1890", "2180"],
  Privatentnahmen: ["1800", "2100"],
  "Privatnutzung Kfz 19 % USt": ["8921", "4645"],
  "Privatnutzung Kfz ohne USt": ["8924", "4639"],
  Privatsteuern: ["1810", "2150"],
  Provisionen: ["8400", "4400"],
  "Rechts- & Steuerberatung": ["4950", "6825"],
  Software: ["4964", "6837"],
  "Sonstige Einnahmen": ["8400", "4400"],
  "Sonstige Raumkosten": ["4280", "6345"],
  Sonstiges: ["4900", "6300"],
  Sozialabgaben: ["4130", "6110"],
  "Telefon & Internet": ["4920", "6805"],
  Umsatzsteuer: ["1780", "3820"],
  Verpflegungspauschale: ["4674", "6674"],
  Versicherung: ["4360", "6400"],
  Wareneinkauf: ["3200", "5200"],
  Warenverkauf: ["8400", "4400"],
};

/** Income accounts of the DATEV cases that have one of their own, whatever the category. */
export const INCOME_CASE_ACCOUNTS: Record<string, Pair> = {
  "income:intra-eu-new-vehicle": ["8135", "4135"],
  "income:intra-eu-supply": ["8125", "4125"],
  "income:margin-19": ["8199", "4134"],
  "income:margin-rest": ["8197", "4132"],
  "income:not-taxable-third-country": ["8338", "4338"],
  "income:reverse-charge-domestic": ["8337", "4337"],
  "income:reverse-charge-eu": ["8336", "4336"],
  "income:small-business": ["8192", "4184"],
  "income:standard-0": ["8290", "4290"],
  "income:standard-7": ["8300", "4300"],
};

export const REBOOKING_ACCOUNTS = {
  assetSaleGain: ["8820", "4845"],
  assetSaleLoss: ["8801", "6885"],
  entertainmentNotDeductible: ["4654", "6644"],
  lowValueAssets: ["0480", "0670"],
  vatPriorYear: ["1790", "3841"],
} as const satisfies Record<string, Pair>;

/** The usual account of a category under a chart; income in a DATEV case with its own account takes that one. */
export function standardAccount(category: string, chart: Chart, datevCase?: string | null): string | null {
  const own = datevCase ? INCOME_CASE_ACCOUNTS[datevCase] : undefined;
  if (own) return pick(own, chart);
  const pair = CATEGORY_ACCOUNTS[category];
  return pair ? pick(pair, chart) : null;
}

export const standardBankAccount = (chart: Chart) => pick(STANDARD_BANK_ACCOUNT, chart);
export const standardCashAccount = (chart: Chart) => pick(STANDARD_CASH_ACCOUNT, chart);

type AccountFields = {
  bankAccount?: unknown; cashAccount?: unknown; categoryAccounts?: unknown; caseAccounts?: unknown; [key: string]: unknown;
};

const accountMap = (value: unknown): Record<string, unknown> =>
  (value && typeof value === "object" && !Array.isArray(value) ? value as Record<string, unknown> : {});

/**
 * A profile whose chart changed away from `from`: every account still equal to
 * that chart's standard is cleared (the bank account to empty, the cash account
 * to absent, category and income case accounts dropped, emptied maps removed);
 * accounts of the user's own stay.
 */
export function withoutOldStandards<T extends AccountFields>(profile: T, from: Chart): T {
  const next: AccountFields = { ...profile };
  if (next.bankAccount === standardBankAccount(from)) next.bankAccount = "";
  if (next.cashAccount === standardCashAccount(from)) delete next.cashAccount;
  if (next.categoryAccounts !== undefined) {
    next.categoryAccounts = Object.fromEntries(Object.entries(accountMap(next.categoryAccounts))
      .filter(([category, account]) => account !== standardAccount(category, from)));
  }
  if (next.caseAccounts !== undefined) {
    const cases: Record<string, Record<string, unknown>> = {};
    for (const [category, byCase] of Object.entries(accountMap(next.caseAccounts))) {
      const kept = Object.fromEntries(Object.entries(accountMap(byCase)).filter(([datevCase, account]) =>
        !(datevCase in INCOME_CASE_ACCOUNTS && account === standardAccount(category, from, datevCase))));
      if (Object.keys(kept).length) cases[category] = kept;
    }
    next.caseAccounts = cases;
  }
  return next as T;
}

const KZ_WORK_EQUIPMENT = "Kz 229 – Arbeitsmittel (z. B. Bürobedarf, Porto, Fachliteratur)";
const KZ_OTHER = "Kz 183 – Übrige unbeschränkt abziehbare Betriebsausgaben";
const KZ_PERSONNEL = "Kz 120 – Ausgaben für eigenes Personal (z. B. Gehälter, Löhne und Versicherungsbeiträge)";
const KZ_TAXABLE_INCOME = "Kz 112 – Umsatzsteuerpflichtige Betriebseinnahmen (ohne solche zum ermäßigten Steuersatz von 0 %)";

/** The EÜR line offered for each category. */
export const EUER_LINES: Record<string, string> = {
  Anlagenverkauf: "Kz 102 – Veräußerung oder Entnahme von Anlagevermögen",
  Arbeitsmittel: KZ_WORK_EQUIPMENT, Büro: KZ_WORK_EQUIPMENT, Fachliteratur: KZ_WORK_EQUIPMENT, "Porto & Versand": KZ_WORK_EQUIPMENT,
  Arbeitszimmer: "Kz 172 – Aufwendungen für ein häusliches Arbeitszimmer, abziehbar: tatsächliche Aufwendungen (§ 4 Abs. 5 S. 1 Nr. 6b EStG)",
  Bankgebühren: KZ_OTHER, Sonstiges: KZ_OTHER,
  "Bewirtung Mitarbeiter": KZ_PERSONNEL, "Löhne & Gehälter": KZ_PERSONNEL, Sozialabgaben: KZ_PERSONNEL,
  Darlehenszinsen: "Kz 234 – Übrige Schuldzinsen",
  Dienstleistungen: KZ_TAXABLE_INCOME, Erstattungen: KZ_TAXABLE_INCOME, Lizenzen: KZ_TAXABLE_INCOME, Provisionen: KZ_TAXABLE_INCOME,
  "Sonstige Einnahmen": KZ_TAXABLE_INCOME, Warenverkauf: KZ_TAXABLE_INCOME,
  Fahrtkosten: "Kz 146 – Sonstige tatsächliche Fahrtkosten ohne AfA und Zinsen (z. B. Reparaturen, Wartungen, Treibstoff)",
  Fortbildung: "Kz 281 – Fortbildungskosten (ohne Reisekosten)",
  Fremdleistungen: "Kz 110 – Bezogene Fremdleistungen",
  Marketing: "Kz 224 – Werbekosten (z. B. Inserate, Werbespots, Plakate)",
  "Miete & Leasing (ohne Kfz)": "Kz 222 – Miete/Leasing für bewegliche Wirtschaftsgüter (ohne Kfz)",
  "Miete & Pacht": "Kz 150 – Miete/Pacht für Geschäftsräume und betrieblich genutzte Grundstücke",
  "Rechts- & Steuerberatung": "Kz 194 – Kosten für Rechts- und Steuerberatung, Buchführung",
  Software: "Kz 228 – Laufende EDV-Kosten (z. B. Beratung, Wartung, Reparatur)",
  "Sonstige Raumkosten": "Kz 151 – Sonstige Aufwendungen für betrieblich genutzte Grundstücke (ohne Schuldzinsen und AfA)",
  "Telefon & Internet": "Kz 280 – Aufwendungen für Telekommunikation (z. B. Telefon, Internet)",
  Versicherung: "Kz 223 – Beiträge, Gebühren, Abgaben und Versicherungen (ohne solche für Gebäude und Kfz)",
  Wareneinkauf: "Kz 100 – Waren, Rohstoffe und Hilfsstoffe einschließlich der Nebenkosten",
};

/** Vehicle categories, whose EÜR lines are fixed and cannot be chosen. */
export const VEHICLE_EUER_KZ: Record<string, number> = { "Kfz-Leasing": 144, "Kfz-Steuer & Versicherung": 145, "Kfz-Betriebskosten": 146 };

export const hasFreeEuerLine = (category: string) => !(category in VEHICLE_EUER_KZ);

/** The DATEV cases in their order; false where the case has no tax-key field of its own. */
export const DATEV_CASES: readonly (readonly [string, boolean])[] = [
  ["income:standard-19", true], ["income:standard-7", true], ["income:standard-other", true], ["income:standard-0", true],
  ["income:margin-19", true], ["income:margin-rest", false], ["income:reverse-charge-eu", true], ["income:reverse-charge-domestic", true],
  ["income:not-taxable-third-country", true], ["income:tax-exempt", false], ["income:intra-eu-supply", false],
  ["income:intra-eu-new-vehicle", false], ["income:small-business", false], ["income:private-use", true],
  ["expense:standard-19", true], ["expense:standard-7", true], ["expense:standard-other", true], ["expense:standard-nondeductible", false],
  ["expense:reverse-charge-eu-19", true], ["expense:reverse-charge-eu-7", true], ["expense:reverse-charge-domestic-19", true],
  ["expense:reverse-charge-domestic-7", true], ["expense:reverse-charge-third-country-19", true], ["expense:reverse-charge-third-country-7", true],
  ["expense:reverse-charge-nondeductible-eu-19", true], ["expense:reverse-charge-nondeductible-eu-7", true],
  ["expense:reverse-charge-nondeductible-domestic-19", true], ["expense:reverse-charge-nondeductible-domestic-7", true],
  ["expense:reverse-charge-nondeductible-third-country-19", true], ["expense:reverse-charge-nondeductible-third-country-7", true],
  ["expense:intra-eu-acquisition-19", true], ["expense:intra-eu-acquisition-7", true],
  ["expense:intra-eu-acquisition-nondeductible-19", true], ["expense:intra-eu-acquisition-nondeductible-7", true],
  ["expense:tax-exempt", false], ["expense:small-business", false],
];

export const datevCaseLabelKey = (datevCase: string) => `core-labels.datevCase.${datevCase}`;
export const hasTaxKeyField = (datevCase: string) => DATEV_CASES.find(([name]) => name === datevCase)?.[1] ?? false;

/** A tax key holds digits, or "automatic". */
export const validTaxKey = (value: string) => value === "automatic" || /^\d+$/.test(value);

export const ADVISOR_NUMBER_RANGE = [1_001, 9_999_999] as const;
export const CLIENT_NUMBER_RANGE = [1, 99_999] as const;
export const ACCOUNT_LENGTHS = [4, 5, 6, 7, 8] as const;

export const TAX_CASE_LABELS = ["standard", "small-business", "tax-exempt", "reverse-charge", "intra-eu-supply", "unassigned", "not-taxable"]
  .map((taxCase) => [taxCase, `core-labels.taxCase.${taxCase}`] as const);

/** The EÜR field each asset category books to, and whether it is a vehicle. */
export const ASSET_TABLE: Record<string, { usefulLife: number | null; euerKz: number; vehicle: boolean }> = Object.fromEntries(
  Object.entries(ASSET_CATEGORIES).map(([category, usefulLife]) => [category, {
    usefulLife, euerKz: category === "Anlage: Software" || category === "Anlage: Immaterielle Wirtschaftsgüter" ? 131 : 130,
    vehicle: category === "Anlage: Pkw",
  }]));

/** The allowance lines of the EÜR: field, category (if any) and label key. */
export const ALLOWANCE_LINES: readonly { kz: number; category: string | null; label: string }[] = [
  { kz: 163, category: "Homeoffice-Pauschale", label: "homeOfficeDays" },
  { kz: 172, category: "Homeoffice-Pauschale", label: "studyFlatRate" },
  { kz: 171, category: "Verpflegungspauschale", label: "meals" },
  { kz: 147, category: "Kilometerpauschale", label: "privateCarTrips" },
  { kz: 176, category: "Entfernungspauschale", label: "commute" },
  { kz: 106, category: "Privatnutzung Kfz 19 % USt", label: "privateCarUse" },
  { kz: 106, category: "Privatnutzung Kfz ohne USt", label: "privateCarUse" },
  { kz: 106, category: "Privatnutzung Kfz ohne USt", label: "privateCarUseCap" },
  { kz: 142, category: null, label: "companyCarCommute" },
  { kz: 176, category: null, label: "commute" },
].map((line) => ({ ...line, label: `core-labels.allowance.${line.label}` }));

/** The category groups the rules name. */
export const CATEGORY_GROUPS = {
  entertainment: ["Bewirtung"],
  staffEntertainment: ["Bewirtung Mitarbeiter"],
  travel: ["Fahrtkosten", "Reisen"],
  travelOnly: ["Reisen"],
  phone: ["Telefon & Internet"],
  personnel: ["Löhne & Gehälter", "Sozialabgaben"],
  workEquipment: ["Arbeitsmittel"],
  gifts: ["Geschenke"],
  giftsNotDeductible: ["Geschenke nicht abziehbar"],
  dunningCharges: ["Mahnkosten und Verzugszinsen (nicht steuerbar)"],
  premises: ["Miete & Pacht", "Sonstige Raumkosten"],
  study: ["Arbeitszimmer"],
  salesOfGoodsAndAssets: ["Warenverkauf", "Anlagenverkauf"],
  privateTransfers: ["Privatentnahmen", "Privateinlagen"],
  vehicleCosts: ["Kfz-Leasing", "Kfz-Steuer & Versicherung", "Kfz-Betriebskosten"],
} as const satisfies Record<string, readonly string[]>;

/** Every category the system knows, as offered for EÜR lines and account overrides. */
export function allCategories(): string[] {
  const allowances = ALLOWANCE_LINES.map((line) => line.category).filter((c): c is string => c !== null);
  return sortCategories([...new Set([
    ...EXPENSE_CATEGORIES, ...INCOME_CATEGORIES, ...Object.values(TAX_PAYMENT_CATEGORIES), ...Object.keys(ASSET_CATEGORIES),
    ...CATEGORY_GROUPS.privateTransfers, ...allowances, ...CATEGORY_GROUPS.giftsNotDeductible, ...CATEGORY_GROUPS.dunningCharges,
  ])]);
}

/** The fixed values the receipt, invoice and tax rules use. */
export const THRESHOLDS = {
  standardVatRate: 19,
  offeredVatRates: [19, 7, 0],
  acceptedVatRates: [19, 7, 0, 5.5, 7.8],
  sumTolerance: 0.011,
  expenseDetailsNetCents: 80_000,
  giftLimitCents: 5_000,
  newVehicleKilometres: 6_000,
  newVehicleMonths: 6,
  upcomingDays: 7,
  latestTariffYear: 2027,
  smallBusinessLimitsCents: [2_500_000, 10_000_000],
  vatCodePrefixesChecked: ["35", "46", "81", "84", "86", "89", "93"],
  smallBusinessNoteCodes: { kzEu: "46/47", kzOther: "84/85", kzOwn: "48" },
  euerForm: "Anlage EÜR 2026",
  logoThumbnailBytes: 32_768,
  logoThumbnailSizes: [96, 64, 48],
  mailLogoContentId: "logo",
  mailLookBackDays: [0, 7, 30, 90],
  mailLookBackDefault: 7,
  foreignVatLine: "Ausländische Umsatzsteuer: Verkäufer im EU-Ausland ohne deutsche USt-IdNr.",
} as const;

/** The VAT inside a gross amount at the standard rate, rounded to cents. */
export const standardVatOfGross = (gross: number) => Math.round(gross * 100 * 19 / 119) / 100;
