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

/**
 * Some months later (or earlier): the day of month is kept and clamped to the
 * month's end; from a month's last day a preferred day, when larger, is used
 * before clamping.
 */
export function addMonths(iso: string, months: number, preferredDay?: number | null): string {
  const [year, month, date] = iso.split("-").map(Number) as [number, number, number];
  const lastDayOf = (y: number, m: number) => new Date(Date.UTC(y, m, 0)).getUTCDate();
  const wanted = preferredDay && date === lastDayOf(year, month) ? Math.max(date, preferredDay) : date;
  const index = year * 12 + (month - 1) + months;
  const targetYear = Math.floor(index / 12);
  const targetMonth = (index % 12) + 1;
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${targetYear}-${pad(targetMonth)}-${pad(Math.min(wanted, lastDayOf(targetYear, targetMonth)))}`;
}

/** Whole days from one calendar date to another. */
export function daysBetween(from: string, to: string): number {
  return Math.round((Date.parse(`${to}T12:00:00Z`) - Date.parse(`${from}T12:00:00Z`)) / 86_400_000);
}

export function addDays(iso: string, days: number): string {
  const [year, month, day] = iso.split("-").map(Number);
  return new Date(Date.UTC(year, month - 1, day + days)).toISOString().slice(0, 10);
}
