// Money, dates and numbers as the documents print them: German or British
// English, whatever language the interface speaks.

import { documentLocale, type InvoiceData } from "./model";

type Language = Pick<InvoiceData, "language">;

const formatters = new Map<string, Intl.NumberFormat>();
function formatter(key: string, make: () => Intl.NumberFormat): Intl.NumberFormat {
  let found = formatters.get(key);
  if (!found) formatters.set(key, (found = make()));
  return found;
}

export function documentMoney(document: Language, amount: number, currency: string): string {
  const locale = documentLocale(document);
  return formatter(`money|${locale}|${currency}`, () => new Intl.NumberFormat(locale, { style: "currency", currency })).format(amount);
}

/** A number with up to `maximum` decimals (at least `minimum`), grouped as the locale groups. */
export function documentNumber(document: Language, value: number, maximum = 4, minimum = 0): string {
  const locale = documentLocale(document);
  return formatter(`number|${locale}|${minimum}|${maximum}`, () =>
    new Intl.NumberFormat(locale, { minimumFractionDigits: minimum, maximumFractionDigits: maximum }),
  ).format(value);
}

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
  const match = iso.match(ISO_DATE);
  if (!isValidIsoDate(iso) || !match) return iso;
  return document.language === "en" ? `${match[3]}/${match[2]}/${match[1]}` : `${match[3]}.${match[2]}.${match[1]}`;
}

export function addDays(iso: string, days: number): string {
  const [year, month, day] = iso.split("-").map(Number);
  return new Date(Date.UTC(year, month - 1, day + days)).toISOString().slice(0, 10);
}

export function localIsoDate(now: Date): string {
  const pad = (value: number) => String(value).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}
