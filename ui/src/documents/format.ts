// Money, dates and numbers as the documents print them: German or British
// English, whatever language the interface speaks.

import { formatDate, formatMoney, formatNumber } from "../format/display";
import { documentLocale, type InvoiceData } from "./model";

type Language = Pick<InvoiceData, "language">;

export const documentMoney = (document: Language, amount: number, currency: string) => formatMoney(amount, currency, documentLocale(document));

/** A number with up to four decimals, grouped as the document's locale groups. */
export const documentNumber = (document: Language, value: number) => formatNumber(value, documentLocale(document));

const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

/** True for an ISO date that names a real calendar day. */
export function isValidIsoDate(text: string | undefined): text is string {
  const match = text?.match(ISO_DATE);
  if (!match) return false;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = new Date(Date.UTC(year, month - 1, day));
  return date.getUTCFullYear() === year && date.getUTCMonth() === month - 1 && date.getUTCDate() === day;
}

/** Day, month and four-digit year in the document's locale; other text as it stands. */
export function documentDate(document: Language, iso: string): string {
  return isValidIsoDate(iso) ? formatDate(iso, documentLocale(document)) : iso;
}

export function addDays(iso: string, days: number): string {
  const [year, month, day] = iso.split("-").map(Number);
  return new Date(Date.UTC(year, month - 1, day + days)).toISOString().slice(0, 10);
}
