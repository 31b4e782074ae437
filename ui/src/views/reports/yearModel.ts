// The business year the evaluation pages show: its span, months, names, the
// default year, and the columns and bars of the income and expenses chart.

import { monthInitial, shortMonthName, formatMonthYear } from "../../format/display";
import { t } from "../../i18n";

export interface YearSpan {
  key: string;
  from: string;
  to: string;
  name: string;
  label: string;
}

export interface ReportSide {
  totalCents: number;
  monthsCents: number[];
  quartersCents: number[];
  categories: { category: string; totalCents: number }[];
}

export interface YearReport {
  income: ReportSide;
  expenses: ReportSide;
  surplusCents: number;
  profitCents: number;
  paidCount: number;
  openIncomeCents: number;
  openIncomeCount: number;
  openIncomeForeignCount: number;
  foreignCurrencyCount: number;
  unconfirmedCount: number;
  paymentConflictCount: number;
  tax: { outputVatCents: number; reverseChargeVatCents: number; inputVatCents: number; vatBalanceCents: number; attentionCount: number };
  taxPayments: {
    vatPaidCents: number; vatRefundedCents: number; vatForYearCents: number; incomeTaxPrepaymentsCents: number;
    tradeTaxPaidCents: number; tradeTaxPrepaymentsCents: number;
  };
  smallBusiness?: SmallBusinessTurnover | null;
  /** The first calendar year of a span that crosses a year end. */
  smallBusinessBefore?: SmallBusinessTurnover | null;
  adjustments: { kz?: string | null; label: string; cents: number }[];
  yearInputsError?: string | null;
  assets: {
    afaCents: number; gwgCents: number; residualCents: number;
    items: AssetItem[];
    issues: { code: string; receiptId?: string | null; label?: string | null; message: string }[];
  };
}

export interface SmallBusinessTurnover {
  previousYearCents: number;
  yearCents: number;
  over25k?: { date: string } | null;
  over100k?: { date: string } | null;
  warnings: string[];
}

export interface AssetItem {
  receiptId: string; label?: string | null; category?: string | null; acquisitionDate?: string | null; method: string;
  usefulLifeYears?: number | null; disposalDate?: string | null; costCents: number; afaCents: number; residualCents: number; bookEndCents: number;
}

const emptySide = (): ReportSide => ({ totalCents: 0, monthsCents: Array(12).fill(0), quartersCents: Array(4).fill(0), categories: [] });

/** What the pages show before the first answer arrives. */
export function emptyReport(): YearReport {
  return {
    income: emptySide(), expenses: emptySide(), surplusCents: 0, profitCents: 0, paidCount: 0, openIncomeCents: 0, openIncomeCount: 0,
    openIncomeForeignCount: 0, foreignCurrencyCount: 0, unconfirmedCount: 0, paymentConflictCount: 0,
    tax: { outputVatCents: 0, reverseChargeVatCents: 0, inputVatCents: 0, vatBalanceCents: 0, attentionCount: 0 },
    taxPayments: { vatPaidCents: 0, vatRefundedCents: 0, vatForYearCents: 0, incomeTaxPrepaymentsCents: 0, tradeTaxPaidCents: 0, tradeTaxPrepaymentsCents: 0 },
    adjustments: [], yearInputsError: null, assets: { afaCents: 0, gwgCents: 0, residualCents: 0, items: [], issues: [] },
  };
}

const two = (value: number) => String(value).padStart(2, "0");

/** Every month key from the month of `from` through the month of `to`. */
export function spanMonths(span: Pick<YearSpan, "from" | "to">): string[] {
  const months: string[] = [];
  let year = Number(span.from.slice(0, 4));
  let month = Number(span.from.slice(5, 7));
  const last = span.to.slice(0, 7);
  while (months.length < 24) {
    const key = `${year}-${two(month)}`;
    months.push(key);
    if (key >= last) break;
    month += 1;
    if (month > 12) { month = 1; year += 1; }
  }
  return months;
}

export const isShortYear = (span: YearSpan) => spanMonths(span).length < 12;

export function periodText(span: YearSpan): string {
  if (isShortYear(span)) return span.name;
  const first = span.from.slice(0, 4);
  const last = span.to.slice(0, 4);
  if (first === last) return span.key;
  return `${first}/${span.key.slice(2, 4)}`;
}

export function statusText(span: YearSpan): string {
  if (isShortYear(span)) return span.label;
  const period = periodText(span);
  return period === span.key ? t("reports.titleBusinessYear", { year: span.key }) : t("reports.titleFiscalYear", { period });
}

/** The calendar span of a fiscal year starting in `startMonth`, keyed by the year it ends in. */
export function yearlySpan(key: string, startMonth = 1): YearSpan {
  const end = Number(key.slice(0, 4));
  const from = startMonth === 1 ? `${end}-01-01` : `${end - 1}-${two(startMonth)}-01`;
  const lastMonth = startMonth === 1 ? 12 : startMonth - 1;
  const lastDay = new Date(Date.UTC(end, lastMonth, 0)).getUTCDate();
  return { key: String(end), from, to: `${end}-${two(lastMonth)}-${two(lastDay)}`, name: String(end), label: String(end) };
}

/** The key of the fiscal year holding a month; past the known years, yearly spans continue. */
export function fiscalYearOf(month: string, spans: YearSpan[], startMonth = 1): string {
  const holding = spans.find((span) => span.from.slice(0, 7) <= month && month <= span.to.slice(0, 7));
  if (holding) return holding.key;
  const year = Number(month.slice(0, 4));
  return String(startMonth === 1 || Number(month.slice(5, 7)) < startMonth ? year : year + 1);
}

/**
 * The fiscal year holding a deadline's period: a month's, a quarter's last
 * month's, or for a year the fiscal year ending in it (the year itself when
 * no fiscal year is known).
 */
export function fiscalYearOfPeriod(period: string, spans: YearSpan[], startMonth = 1): string {
  const quarter = /^(\d{4})-Q([1-4])$/.exec(period);
  if (quarter) return fiscalYearOf(`${quarter[1]}-${two(Number(quarter[2]) * 3)}`, spans, startMonth);
  if (/^\d{4}-\d{2}$/.test(period)) return fiscalYearOf(period, spans, startMonth);
  const year = period.slice(0, 4);
  return spans.filter((span) => span.to.startsWith(year)).sort((a, b) => a.to.localeCompare(b.to)).at(-1)?.key ?? year;
}

/** The fiscal year holding the last month of the previous VAT period. */
export function defaultYearKey(today: string, spans: YearSpan[], quarterly: boolean, startMonth = 1): string {
  let year = Number(today.slice(0, 4));
  let month = Number(today.slice(5, 7));
  month = quarterly ? Math.floor((month - 1) / 3) * 3 : month - 1;
  if (month === 0) { month = 12; year -= 1; }
  return fiscalYearOf(`${year}-${two(month)}`, spans, startMonth);
}

/** A chosen year stays while it is known, or earlier than every known year. */
export function keepsChosenYear(chosen: string, spans: YearSpan[]): boolean {
  if (spans.length === 0) return true;
  return spans.some((span) => span.key === chosen) || spans.every((span) => chosen < span.key);
}

/** The keys the year choice offers, newest first. */
export function yearChoices(current: string, chosen: string, spans: YearSpan[]): string[] {
  return [...new Set([current, chosen, ...spans.map((span) => span.key)])].sort((a, b) => b.localeCompare(a));
}

export interface ChartColumn {
  name: string;
  label: string;
  narrowLabel: string;
  incomeCents: number;
  expenseCents: number;
}

export function chartColumns(span: YearSpan, report: YearReport, mode: "months" | "quarters"): ChartColumn[] {
  const months = spanMonths(span);
  const monthOf = (key: string) => Number(key.slice(5, 7));
  if (mode === "months") {
    return months.map((key, index) => ({
      name: formatMonthYear(key), label: shortMonthName(monthOf(key)), narrowLabel: monthInitial(monthOf(key)),
      incomeCents: report.income.monthsCents[index] ?? 0, expenseCents: report.expenses.monthsCents[index] ?? 0,
    }));
  }
  const count = Math.ceil(months.length / 3);
  const fromJanuary = monthOf(months[0]!) === 1;
  return Array.from({ length: count }, (_, a) => {
    const first = months[3 * a]!;
    const last = months[Math.min(3 * a + 2, months.length - 1)]!;
    const full = 3 * a + 2 <= months.length - 1;
    const range = `${shortMonthName(monthOf(first))}–${shortMonthName(monthOf(last))}`;
    const named = fromJanuary && full;
    return {
      name: named ? t("reports.chart.quarter", { number: a + 1 }) : range,
      label: named ? t("reports.chart.quarterShort", { number: a + 1 }) : range,
      narrowLabel: named ? t("reports.chart.quarterShort", { number: a + 1 }) : range,
      incomeCents: report.income.quartersCents[a] ?? 0, expenseCents: report.expenses.quartersCents[a] ?? 0,
    };
  });
}

/** The column shown above the bars when none was clicked. */
export function defaultColumn(columns: ChartColumn[], span: YearSpan, today: string, mode: "months" | "quarters"): number {
  const monthIndex = spanMonths(span).indexOf(today.slice(0, 7));
  const current = monthIndex < 0 ? -1 : mode === "quarters" ? Math.floor(monthIndex / 3) : monthIndex;
  const filled = (column: ChartColumn | undefined) => Boolean(column && (column.incomeCents !== 0 || column.expenseCents !== 0));
  if (current >= 0 && filled(columns[current])) return current;
  for (let index = columns.length - 1; index >= 0; index -= 1) if (filled(columns[index])) return index;
  return columns.length - 1;
}

/** A bar's height in percent of the chart: never below `minimum` unless the value is 0, negative below the line. */
export function barPercent(value: number, largest: number, minimum: number): number {
  if (value === 0 || largest === 0) return 0;
  const share = Math.max(minimum, (Math.abs(value) / largest) * 100);
  return value < 0 ? -share : share;
}

export function largestMagnitude(values: number[]): number {
  return values.reduce((largest, value) => Math.max(largest, Math.abs(value)), 0);
}

/** The BWA month first shown: the latest month of the span not after today, else its first. */
export function initialBwaMonth(span: YearSpan, today: string): string {
  const months = spanMonths(span);
  const reached = months.filter((month) => month <= today.slice(0, 7));
  return reached.length ? reached[reached.length - 1]! : months[0]!;
}
