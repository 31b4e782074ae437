// The VAT advance return's own rules: which period the view opens on, when
// the small-business case holds, and how its Kennzahl amounts are shown.

export interface VatField {
  code: string;
  label: string;
  baseCents?: number | null;
  taxCents?: number | null;
  date?: string | null;
}

export interface VatHint {
  code: string;
  severity: string;
  message: string;
  baseCents?: number | null;
  taxCents?: number | null;
  receiptIds: string[];
}

export interface VatReturnEntry {
  period: string;
  label: string;
  basisNote: string;
  note?: string | null;
  fields: VatField[];
  balance: { code: string; taxCents?: number | null };
  recordedCents?: number | null;
  hints: VatHint[];
  summaryReport: { vatId: string; kind: string; baseCents: number }[];
}

export type PeriodKind = "month" | "quarter";

export const kindOf = (period: string): PeriodKind => (period.includes("-Q") ? "quarter" : "month");

const pad = (value: number) => String(value).padStart(2, "0");

/** The day the advance return of the previous month is due: the 10th, moved to the 12th from a Saturday and the 11th from a Sunday. */
export function dueDay(year: number, month: number): number {
  const weekday = new Date(Date.UTC(year, month - 1, 10)).getUTCDay();
  return weekday === 6 ? 12 : weekday === 0 ? 11 : 10;
}

/**
 * The period the view opens on: for monthly filing the previous month, or
 * the one before it while a permanent extension for that month's year runs
 * and today is not past the due day; for quarterly filing the quarter that
 * ended last. The entry of that period, else the last earlier one, else the
 * first.
 */
export function defaultVatPeriod(today: string, kind: PeriodKind, extensions: Record<string, unknown>, entries: string[]): string | null {
  const year = Number(today.slice(0, 4));
  const month = Number(today.slice(5, 7));
  const day = Number(today.slice(8, 10));
  const previous = (y: number, m: number): [number, number] => (m === 1 ? [y - 1, 12] : [y, m - 1]);
  const a = previous(year, month);
  const b = previous(...a);
  let target: string;
  if (kind === "month") {
    const extended = Object.prototype.hasOwnProperty.call(extensions, String(b[0])) && day <= dueDay(year, month);
    const [y, m] = extended ? b : a;
    target = `${y}-${pad(m)}`;
  } else {
    target = a[1] <= 2 ? `${a[0] - 1}-Q4` : `${a[0]}-Q${Math.floor(a[1] / 3)}`;
  }
  const ofKind = entries.filter((period) => kindOf(period) === kind);
  if (ofKind.includes(target)) return target;
  const earlier = ofKind.filter((period) => period < target);
  return earlier.at(-1) ?? ofKind[0] ?? null;
}

const SMALL_BUSINESS_EXCEPTIONS = ["35", "46", "81", "84", "86", "89", "93"];

/** Under the small-business rule a period needs a return only for taxes it still owes (such as reverse charge). */
export const smallBusinessCase = (entry: Pick<VatReturnEntry, "fields">, ruleApplies: boolean) =>
  ruleApplies && !entry.fields.some((field) => SMALL_BUSINESS_EXCEPTIONS.some((prefix) => field.code.startsWith(prefix)) && (field.taxCents ?? 0) !== 0);

/** The small-business rule applies in a year under the profile. */
export function smallBusinessRule(profile: { taxModel?: unknown; taxModelFrom?: unknown }, year: number): boolean {
  if (profile.taxModel !== "small-business") return false;
  const from = Number(profile.taxModelFrom);
  return profile.taxModelFrom === undefined || profile.taxModelFrom === null || !Number.isFinite(from) || year >= from;
}

type RuleInYear = (year: number) => boolean;
const yearOf = (period: string) => Number(period.slice(0, 4));

/**
 * The advance-return view is worth showing when some period lies in a year
 * without the small-business rule, owes or gets back tax, has a Kennzahl
 * other than the own turnover (48), or has a reverse-charge hint.
 */
export const showsAdvanceReturns = (entries: VatReturnEntry[], ruleIn: RuleInYear) =>
  entries.some((entry) => !ruleIn(yearOf(entry.period)) || (entry.balance.taxCents ?? 0) !== 0
    || entry.fields.some((field) => field.code !== "48") || entry.hints.some((hint) => hint.code.startsWith("reverse-charge")));

/** An annual return is shown with fields outside a small-business year, or with a tax a small business still owes. */
export const showsAnnualReturn = (entry: Pick<VatReturnEntry, "period" | "fields">, ruleIn: RuleInYear) =>
  (entry.fields.length > 0 && !ruleIn(yearOf(entry.period))) || !smallBusinessCase(entry, true);
