// Reading numbers as people type them (German or English conventions,
// currency signs, typographic minus) and writing values back into fields.

import { currentLocale, orList, t } from "../i18n";

const formatters = new Map<string, Intl.NumberFormat>();

/** One formatter per locale, decimals and grouping; they are costly to make. */
export function numberFormatter(locale: string, minimum: number, maximum: number, grouping: boolean): Intl.NumberFormat {
  const key = `${locale}|${minimum}|${maximum}|${grouping}`;
  let formatter = formatters.get(key);
  if (!formatter) {
    formatter = new Intl.NumberFormat(locale, {
      useGrouping: grouping,
      minimumFractionDigits: minimum,
      maximumFractionDigits: Math.max(minimum, maximum),
    });
    formatters.set(key, formatter);
  }
  return formatter;
}

export function decimalSeparator(locale: string = currentLocale()): string {
  const part = numberFormatter(locale, 1, 1, false).formatToParts(1.5).find((p) => p.type === "decimal");
  return part?.value ?? ".";
}

/** Removes what may surround a number: blanks, "%", currency signs and codes. */
export function cleanNumberText(text: string): string {
  return text
    .replace(/[\s%]/gu, "")
    .replace(/\p{L}{0,2}\p{Sc}\p{L}{0,2}/gu, "")
    .replace(/(?<!\p{L})(?:[A-Z]{3}|zł|TL)(?!\p{L})/gu, "")
    .replace(/\u2212/g, "-");
}

export interface Reading {
  value: number;
  places: number;
}

export interface Parsed {
  readings: Reading[];
  /** The distinct values of the readings. */
  candidates: Reading[];
  /** The one value, when the text reads unambiguously within the allowed places. */
  value: number | null;
}

const KEYBOARD = /^-?\d*[.,]?\d*$/;
const GERMAN = /^(-?)(\d+|[1-9]\d{0,2}(?:\.\d{3})+)(?:,(\d+))?$/;
const ENGLISH = /^(-?)(\d+|[1-9]\d{0,2}(?:,\d{3})+)(?:\.(\d+))?$/;

function reading(sign: string, integer: string, fraction: string | undefined, grouping: string): Reading | null {
  const text = `${sign}${integer.split(grouping).join("")}${fraction === undefined ? "" : `.${fraction}`}`;
  const value = Number(text);
  return Number.isFinite(value) ? { value, places: fraction?.length ?? 0 } : null;
}

/**
 * All readings of a text (already cleaned or not), the distinct candidate
 * values and the value when there is exactly one. `keyboard` is set for a
 * single character typed on a keyboard whose decimal separator differs from
 * the interface's.
 */
export function parseNumber(text: string, maxPlaces: number, keyboard = false,
                            locale: string = currentLocale()): Parsed {
  const cleaned = cleanNumberText(text);
  const readings: Reading[] = [];
  if (/\d/.test(cleaned)) {
    if (keyboard && KEYBOARD.test(cleaned)) {
      const separator = cleaned.search(/[.,]/);
      const value = Number(cleaned.replace(",", "."));
      const places = separator < 0 ? 0 : cleaned.length - separator - 1;
      if (Number.isFinite(value) && places <= maxPlaces) readings.push({ value, places });
    }
    if (readings.length === 0) {
      const german = GERMAN.exec(cleaned);
      if (german) {
        const r = reading(german[1]!, german[2]!, german[3], ".");
        if (r) readings.push(r);
      }
      const english = ENGLISH.exec(cleaned);
      if (english) {
        const grouped = english[2]!.includes(",");
        const counts = !grouped || english[3] !== undefined || decimalSeparator(locale) === ".";
        const r = counts ? reading(english[1]!, english[2]!, english[3], ",") : null;
        if (r) readings.push(r);
      }
    }
  }
  const candidates: Reading[] = [];
  for (const r of readings) {
    const same = candidates.find((c) => c.value === r.value);
    if (!same) candidates.push({ ...r });
    else same.places = Math.min(same.places, r.places);
  }
  const value = candidates.length === 1 && readings.some((r) => r.places <= maxPlaces) ? candidates[0]!.value : null;
  return { readings, candidates, value };
}

/** The text a number field shows for a value. */
export function formatNumberForInput(value: number | null | undefined, minimum = 0, maximum = 2,
                                     locale: string = currentLocale()): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return "";
  const text = numberFormatter(locale, minimum, maximum, false).format(value).replace(/\u2212/g, "-");
  return parseNumber(text, Number.POSITIVE_INFINITY, false, locale).candidates.length > 1 ? `${text}0` : text;
}

export interface NumberRules {
  required?: boolean;
  /** An empty field is allowed (not required and no value, empty-means-zero, or a clear handler). */
  emptyAllowed: boolean;
  min?: number;
  max?: number;
  minimumFractionDigits?: number;
  maximumFractionDigits?: number;
}

/** The message a field shows for its text, or "" when the text is fine. */
export function numberMessage(text: string, rules: NumberRules, keyboard = false): string {
  const minimum = rules.minimumFractionDigits ?? 0;
  const maximum = rules.maximumFractionDigits ?? 2;
  if (cleanNumberText(text) === "" && rules.emptyAllowed) return "";
  const parsed = parseNumber(text, maximum, keyboard);
  if (parsed.candidates.length > 1) {
    const offered = parsed.candidates
      .filter((c) => c.places <= maximum)
      .sort((a, b) => Math.abs(b.value) - Math.abs(a.value))
      .map((c) => formatNumberForInput(c.value, minimum, maximum));
    return t("common.numberAmbiguous", { numbers: orList(offered) });
  }
  if (parsed.value === null) return t("common.numberIncomplete");
  if (rules.min !== undefined && parsed.value < rules.min) {
    return t("common.numberMin", { min: formatNumberForInput(rules.min, minimum, maximum) });
  }
  if (rules.max !== undefined && parsed.value > rules.max) {
    return t("common.numberMax", { max: formatNumberForInput(rules.max, minimum, maximum) });
  }
  return "";
}

/** A change is accepted only when its cleaned text could become a number. */
export function acceptsNumberText(cleaned: string): boolean {
  return /^-?[\d.,]*$/.test(cleaned);
}
