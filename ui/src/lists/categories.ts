// The category and status lists the views share. Categories and statuses are
// stored by their German names in every language; these helpers show them in
// the interface language and sort categories by what the user reads.

import { currentLocale, labelTranslator, t } from "../i18n";

export const EXPENSE_CATEGORIES = [
  "Büro", "Fahrtkosten", "Kfz-Leasing", "Kfz-Steuer & Versicherung", "Kfz-Betriebskosten", "Bewirtung", "Bewirtung Mitarbeiter",
  "Geschenke", "Darlehenszinsen", "Bankgebühren", "Marketing", "Reisen", "Software", "Telefon & Internet", "Versicherung",
  "Miete & Pacht", "Sonstige Raumkosten", "Arbeitszimmer", "Wareneinkauf", "Löhne & Gehälter", "Sozialabgaben", "Fremdleistungen",
  "Rechts- & Steuerberatung", "Fortbildung", "Miete & Leasing (ohne Kfz)", "Fachliteratur", "Porto & Versand", "Arbeitsmittel",
  "Sonstiges",
] as const;

export const INCOME_CATEGORIES = [
  "Dienstleistungen", "Warenverkauf", "Provisionen", "Lizenzen", "Erstattungen", "Anlagenverkauf", "Sonstige Einnahmen",
] as const;

export type TaxKind = "vat" | "income-tax" | "trade-tax";

/** The category each kind of tax payment books to. */
export const TAX_PAYMENT_CATEGORIES: Record<TaxKind, string> = {
  vat: "Umsatzsteuer",
  "income-tax": "Privatsteuern",
  "trade-tax": "Gewerbesteuer",
};

/** Asset categories with their useful life in years (none: chosen by the user). */
export const ASSET_CATEGORIES: Record<string, number | null> = {
  "Anlage: Computer & Peripherie": 1,
  "Anlage: Software": 1,
  "Anlage: Büromöbel": 13,
  "Anlage: Pkw": 6,
  "Anlage: Telefon & Mobilgeräte": 5,
  "Anlage: Sonstige Ausstattung": null,
  "Anlage: Immaterielle Wirtschaftsgüter": null,
};

export const RECEIPT_STATUSES = ["Zu prüfen", "Bereit", "Abgelegt"] as const;
export const PAYMENT_STATUSES = ["Offen", "Teilbezahlt", "Überfällig", "Bezahlt", "Storniert"] as const;

/** The catch-all categories, which come after all others. */
const SORTED_LAST = ["Sonstiges", "Sonstige Einnahmen", "Anlage: Sonstige Ausstattung"];

export const defaultCategory = (kind: string) => (kind === "income" ? "Dienstleistungen" : "Sonstiges");

/** A category in the interface language; a user's own category shows as it is. */
export function categoryName(name: string): string {
  if (name === "Software") return t("receipts.category.softwareSubscription");
  if (name === "Anlage: Software") return t("receipts.category.softwareBought");
  return labelTranslator("category")(name);
}

export const receiptStatusName = (status: string) => labelTranslator("receiptStatus")(status);
export const paymentStatusName = (status: string) => labelTranslator("paymentStatus")(status);

/** A sorted copy: the catch-alls last, each part by the names shown, numbers by their value. */
export function sortCategories(names: readonly string[]): string[] {
  const collator = new Intl.Collator(currentLocale(), { numeric: true });
  const shown = new Map(names.map((name) => [name, categoryName(name)]));
  const last = (name: string) => SORTED_LAST.includes(name);
  return [...names].sort((a, b) => Number(last(a)) - Number(last(b)) || collator.compare(shown.get(a)!, shown.get(b)!));
}

/** The categories offered for a kind of receipt: its own, the tax payments', and the assets except for income. */
export function categoryChoices(kind: string): string[] {
  const own: string[] = kind === "income" ? [...INCOME_CATEGORIES]
    : kind === "expense" ? [...EXPENSE_CATEGORIES] : [...INCOME_CATEGORIES, ...EXPENSE_CATEGORIES];
  const all = [...own, ...Object.values(TAX_PAYMENT_CATEGORIES), ...(kind === "income" ? [] : Object.keys(ASSET_CATEGORIES))];
  return sortCategories([...new Set(all)]);
}
