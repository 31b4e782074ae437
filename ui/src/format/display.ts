// Display formatters: money, percentages, numbers, dates, months and sizes.

import { currentLocale, t } from "../i18n";

/** Integer cents from a decimal euro amount, robust against binary fractions. */
export function centsFromEuros(euros: number): number {
  if (!Number.isFinite(euros)) return 0;
  const magnitude = Math.round(Number((Math.abs(euros) * 100).toPrecision(15)));
  if (magnitude === 0) return 0;
  return euros < 0 ? -magnitude : magnitude;
}

export function eurosFromCents(cents: number): number {
  return Math.round(cents) / 100;
}

const cache = new Map<string, Intl.NumberFormat | Intl.DateTimeFormat>();

function cached<T extends Intl.NumberFormat | Intl.DateTimeFormat>(key: string, make: () => T): T {
  let formatter = cache.get(key) as T | undefined;
  if (!formatter) {
    formatter = make();
    cache.set(key, formatter);
  }
  return formatter;
}

function numberFormat(kind: string, locale: string, options: Intl.NumberFormatOptions): Intl.NumberFormat {
  return cached(`n|${kind}|${locale}`, () => new Intl.NumberFormat(locale, options));
}

function dateFormat(kind: string, locale: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  return cached(`d|${kind}|${locale}`, () => new Intl.DateTimeFormat(locale, options));
}

export function formatWholeEuros(euros: number, locale = currentLocale()): string {
  return numberFormat("whole", locale, { style: "currency", currency: "EUR", minimumFractionDigits: 0, maximumFractionDigits: 0 })
    .format(euros);
}

export function formatPercent(value: number, locale = currentLocale()): string {
  return numberFormat("percent", locale, { style: "unit", unit: "percent", maximumFractionDigits: 20 }).format(value);
}

export function formatNumber(value: number, locale = currentLocale()): string {
  return numberFormat("number", locale, { maximumFractionDigits: 4 }).format(value);
}

export function formatMoney(amount: number | null | undefined, currency = "EUR", locale = currentLocale()): string {
  return numberFormat(`money-${currency}`, locale, { style: "currency", currency }).format(amount ?? 0);
}

export function formatMoneyCents(cents: number | null | undefined, currency = "EUR", locale = currentLocale()): string {
  return formatMoney(eurosFromCents(cents ?? 0), currency, locale);
}

/** Money in a document's language: German documents in de-DE, English ones in en-GB. */
export function formatDocumentMoney(amount: number, documentLanguage: "de" | "en", currency = "EUR"): string {
  return formatMoney(amount, currency, documentLanguage === "en" ? "en-GB" : "de-DE");
}

function pad(value: number, length = 2): string {
  return String(value).padStart(length, "0");
}

/** Today's local date as YYYY-MM-DD. */
export function todayIso(now: Date = new Date()): string {
  return `${pad(now.getFullYear(), 4)}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/** An ISO date read at 12:00 local time, so that no time zone moves its day. */
export function dateFromIso(iso: string): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(iso);
  if (!match) return null;
  const date = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]), 12);
  return Number.isNaN(date.getTime()) ? null : date;
}

export function formatDate(iso: string | null | undefined, locale = currentLocale()): string {
  if (!iso) return "-";
  const date = dateFromIso(iso);
  if (!date) return "-";
  return dateFormat("date", locale, { day: "2-digit", month: "2-digit", year: "numeric" }).format(date);
}

export function formatDateFromTimestamp(timestamp: string, locale = currentLocale()): string {
  const date = new Date(timestamp);
  if (Number.isNaN(date.getTime())) return "-";
  return dateFormat("date", locale, { day: "2-digit", month: "2-digit", year: "numeric" }).format(date);
}

export function formatDateTime(timestamp: string | null | undefined, locale = currentLocale()): string {
  const date = timestamp ? new Date(timestamp) : null;
  if (!date || Number.isNaN(date.getTime())) return t("common.unknownTime");
  return dateFormat("datetime", locale, { day: "2-digit", month: "2-digit", year: "numeric", hour: "2-digit", minute: "2-digit" })
    .format(date);
}

export function formatMonthYear(monthKey: string, locale = currentLocale()): string {
  const date = dateFromIso(`${monthKey}-15`);
  return date ? dateFormat("monthyear", locale, { month: "long", year: "numeric" }).format(date) : monthKey;
}

/** The long name of month n (1 to 12). */
export function monthName(month: number, locale = currentLocale()): string {
  return dateFormat("month", locale, { month: "long" }).format(new Date(2026, month - 1, 15, 12));
}

export function shortMonthName(month: number, locale = currentLocale()): string {
  return dateFormat("shortmonth", locale, { month: "short" }).format(new Date(2026, month - 1, 15, 12));
}

export function monthInitial(month: number, locale = currentLocale()): string {
  return dateFormat("narrowmonth", locale, { month: "narrow" }).format(new Date(2026, month - 1, 15, 12));
}

const SIZE_UNITS = ["B", "KB", "MB", "GB"] as const;

export function formatSize(bytes: number | null | undefined, locale = currentLocale()): string {
  if (!bytes) return "0 KB";
  let unit = 0;
  while (unit < SIZE_UNITS.length - 1 && bytes >= 1024 ** (unit + 1)) unit += 1;
  const value = numberFormat("size", locale, { maximumFractionDigits: 1 }).format(bytes / 1024 ** unit);
  return `${value} ${SIZE_UNITS[unit]}`;
}

/** The message after an export: handed to the share sheet, or the caller's own text. */
export function exportMessage(outcome: "saved" | "shared", subject: string, ownText: string, ios = false): string {
  if (outcome === "shared") return t(ios ? "common.exportSharedIos" : "common.exportShared", { subject });
  return ownText;
}
