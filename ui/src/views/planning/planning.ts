// What the planning view works out itself: the dates of contracts, recurring
// costs, invoice series, planned invoices and instalments, what booking a
// contract stores, the monthly figures and the periods of missing receipts.

import { addDays, addMonths, daysBetween } from "../../documents/format";
import { applyTaxFields, deductibleFor, newReceipt, setCategory, setRecurring } from "../receipts/rules";
import type { Receipt } from "../receipts/model";

export type ContractRhythm = "monthly" | "quarterly" | "yearly";
export type Rhythm = "weekly" | ContractRhythm;

export interface Contract {
  id: string;
  vendor: string;
  grossAmount: number;
  vatRate: number;
  category: string;
  rhythm: ContractRhythm;
  nextDate: string;
  day?: number | null;
  until?: string | null;
  kind?: "income" | null;
  turnover?: boolean;
}

export interface MissingReceipt {
  date: string;
  key: string;
}

export interface RecurringCost {
  lastReceiptId: string;
  vendor: string;
  purpose?: string | null;
  rhythm: Rhythm;
  grossAmount: number;
  currency: string;
  cancelled: boolean;
  lastDate: string;
  nextDate?: string | null;
  missing: MissingReceipt[];
  settled: MissingReceipt[];
}

export interface InvoiceSeries {
  seriesId: string;
  receiptId: string;
  partnerId?: string | null;
  customer: string;
  service: string;
  interval: ContractRhythm;
  amount: number;
  currency: string;
  active: boolean;
  ended: boolean;
  nextDate: string;
  invoices: { receiptId: string; number: string; date: string; amount: number }[];
}

/** A financing's next instalment, as the due list carries it. */
export interface Financing {
  receiptId: string;
  lender: string;
  dueDate: string;
  amountCents: number;
  remainingCents: number;
  currency: string;
  income: boolean;
}

export interface PlannedInvoice {
  receiptId: string;
  name: string;
  date: string;
  amount: number;
  currency: string;
  recurring: boolean;
  version: string | null;
}

export const SOON_DAYS = 7;
export const HORIZON_DAYS = 30;
const MAX_DATES = 60;

const MONTHS: Record<ContractRhythm, number> = { monthly: 1, quarterly: 3, yearly: 12 };

/**
 * One rhythm later: the day of month is kept and clamped to the month's end;
 * from a month's last day a preferred day, when larger, is used before clamping.
 */
export function addRhythm(iso: string, rhythm: Rhythm, day?: number | null): string {
  return rhythm === "weekly" ? addDays(iso, 7) : addMonths(iso, MONTHS[rhythm], day);
}

/** The share of a month one payment of the rhythm stands for. */
export function monthShare(rhythm: Rhythm): number {
  return rhythm === "weekly" ? 52 / 12 : 1 / MONTHS[rhythm];
}

/** Due when the next date is within the coming week and not after the end. */
export function contractDue(contract: Contract, today: string): boolean {
  return contract.nextDate <= addDays(today, SOON_DAYS) && (!contract.until || contract.nextDate <= contract.until);
}

/** After booking: the contract with its next date moved on (none once that lies after the end), and the booked period's last day. */
export function advanceContract(contract: Contract): { contract: Contract | null; periodEnd: string } {
  const next = addRhythm(contract.nextDate, contract.rhythm, contract.day);
  const periodEnd = addDays(next, -1);
  if (contract.until && next > contract.until) return { contract: null, periodEnd };
  return { contract: { ...contract, nextDate: next }, periodEnd };
}

/** The tax model in force in a year: the years that differ from today's are listed in the snapshot. */
export function taxModelIn(year: string, current: string, differing: Record<string, string> | null | undefined): string {
  return differing?.[year] ?? current;
}

/** The receipt a contract's booking stores for its next date. */
export function contractReceipt(contract: Contract, periodEnd: string, taxModel: string, now: Date): Receipt {
  const income = contract.kind === "income";
  const date = contract.nextDate;
  const id = `${contract.id.slice(0, 24)}${date.replaceAll("-", "")}0000`;
  const rate = contract.vatRate > 0 ? contract.vatRate : 0;
  let taxCase: string;
  if (income && taxModel === "small-business") taxCase = contract.turnover || rate > 0 ? "small-business" : "tax-exempt";
  else if (rate > 0) taxCase = "standard";
  else if (income && contract.turnover) taxCase = "unassigned";
  else taxCase = "tax-exempt";
  const deducts = taxModel !== "small-business";
  let receipt: Receipt = {
    ...newReceipt(now, id, income ? "income" : "expense"),
    invoiceDate: date, dueDate: date, serviceDate: date, serviceEndDate: periodEnd,
    vendor: contract.vendor,
    invoiceNumber: `${contract.vendor.slice(0, 20)} ${date.slice(0, 7)} ${contract.id.slice(0, 4)}`,
  };
  receipt = applyTaxFields(receipt, { taxCase, vatRate: rate, grossAmount: contract.grossAmount }, deductibleFor({ ...receipt, taxCase }, deducts));
  receipt = setCategory(receipt, contract.category, deductibleFor(receipt, deducts));
  return income ? receipt : setRecurring(receipt, true);
}

/** The missing receipts the inbox asks for: from two months back, of the costs not cancelled, by date. */
export function missingReceipts(costs: RecurringCost[], today: string): { cost: RecurringCost; missing: MissingReceipt }[] {
  const cutOff = addMonths(today, -2);
  return costs.filter((cost) => !cost.cancelled)
    .flatMap((cost) => cost.missing.filter((missing) => missing.date >= cutOff).map((missing) => ({ cost, missing })))
    .sort((a, b) => a.missing.date.localeCompare(b.missing.date));
}

/** The period a receipt of the rhythm stands for, as its parts: a month, a quarter, a year or the date. */
export type PeriodLabel =
  | { kind: "month"; month: string }
  | { kind: "quarter"; quarter: number; year: string }
  | { kind: "year"; year: string }
  | { kind: "date"; date: string };

export function periodOf(date: string, rhythm: Rhythm): PeriodLabel {
  if (rhythm === "monthly") return { kind: "month", month: date.slice(0, 7) };
  if (rhythm === "quarterly") return { kind: "quarter", quarter: Math.floor((Number(date.slice(5, 7)) - 1) / 3) + 1, year: date.slice(0, 4) };
  if (rhythm === "yearly") return { kind: "year", year: date.slice(0, 4) };
  return { kind: "date", date };
}

/** The first three of a list and how many more there are. */
export function firstThree<T>(items: T[]): { shown: T[]; more: number } {
  return { shown: items.slice(0, 3), more: Math.max(0, items.length - 3) };
}

export type FiguresPeriod = "month" | "year";

/** What the costs not cancelled sum to per currency, for a month or a year. */
export function costSums(costs: RecurringCost[], period: FiguresPeriod): { currency: string; amount: number }[] {
  const sums = new Map<string, number>();
  for (const cost of costs) {
    if (cost.cancelled) continue;
    const amount = cost.grossAmount * monthShare(cost.rhythm) * (period === "year" ? 12 : 1);
    sums.set(cost.currency, (sums.get(cost.currency) ?? 0) + amount);
  }
  return [...sums].map(([currency, amount]) => ({ currency, amount: Math.round(amount * 100) / 100 }));
}

export type OccurrenceSource = "series" | "contract" | "cost" | "planned" | "rate";

export interface Occurrence {
  key: string;
  date: string;
  name: string;
  source: OccurrenceSource;
  /** Positive for income, negative for costs. */
  amount: number;
  currency: string;
  /** The series, contract or receipt the date comes from. */
  ref: string;
  /** The date is the source's own next date (a series' next invoice, a contract's next booking). */
  isNext: boolean;
}

export interface PlanningData {
  series: InvoiceSeries[];
  contracts: Contract[];
  costs: RecurringCost[];
  planned: PlannedInvoice[];
  financings: Financing[];
}

/** Dates from a start by a rhythm up to a last date, at most sixty. */
function datesFrom(start: string, rhythm: Rhythm, last: string, day?: number | null): string[] {
  const dates: string[] = [];
  for (let date = start; date <= last && dates.length < MAX_DATES; date = addRhythm(date, rhythm, day)) dates.push(date);
  return dates;
}

/** What comes up in the next thirty days, by date. */
export function upcomingOccurrences(data: PlanningData, today: string): Occurrence[] {
  const horizon = addDays(today, HORIZON_DAYS);
  const out: Occurrence[] = [];
  for (const series of data.series) {
    if (!series.active || series.ended) continue;
    for (const date of datesFrom(series.nextDate, series.interval, horizon)) {
      out.push({ key: `series:${series.seriesId}:${date}`, date, name: series.customer, source: "series", amount: series.amount,
        currency: series.currency, ref: series.seriesId, isNext: date === series.nextDate });
    }
  }
  for (const contract of data.contracts) {
    const last = contract.until && contract.until < horizon ? contract.until : horizon;
    const sign = contract.kind === "income" ? 1 : -1;
    for (const date of datesFrom(contract.nextDate, contract.rhythm, last, contract.day)) {
      out.push({ key: `contract:${contract.id}:${date}`, date, name: contract.vendor, source: "contract", amount: sign * contract.grossAmount,
        currency: "EUR", ref: contract.id, isNext: date === contract.nextDate });
    }
  }
  for (const cost of data.costs) {
    if (cost.cancelled || !cost.nextDate) continue;
    for (const date of datesFrom(cost.nextDate, cost.rhythm, horizon).filter((d) => d >= today)) {
      out.push({ key: `cost:${cost.lastReceiptId}:${date}`, date, name: cost.vendor, source: "cost", amount: -cost.grossAmount,
        currency: cost.currency, ref: cost.lastReceiptId, isNext: false });
    }
  }
  for (const invoice of data.planned) {
    if (invoice.recurring || invoice.date > horizon) continue;
    out.push({ key: `planned:${invoice.receiptId}`, date: invoice.date, name: invoice.name, source: "planned", amount: invoice.amount,
      currency: invoice.currency, ref: invoice.receiptId, isNext: false });
  }
  for (const financing of data.financings) {
    if (financing.dueDate > horizon) continue;
    out.push({ key: `rate:${financing.receiptId}:${financing.dueDate}`, date: financing.dueDate, name: financing.lender, source: "rate",
      amount: (financing.income ? 1 : -1) * financing.amountCents / 100, currency: financing.currency, ref: financing.receiptId, isNext: false });
  }
  return out.sort((a, b) => a.date.localeCompare(b.date));
}

export interface Figures {
  /** Per month (or per year), euro items only. */
  income: number;
  costs: number;
  balance: number;
  /** The signed sum of the euro items of the next thirty days. */
  ahead: number;
  /** Some item is in another currency and counts in no figure. */
  foreign: boolean;
}

export function planningFigures(data: PlanningData, upcoming: Occurrence[], period: FiguresPeriod, today: string): Figures {
  let income = 0;
  let costs = 0;
  let foreign = false;
  const add = (amount: number, currency: string, share: number, isIncome: boolean) => {
    if (currency !== "EUR") {
      foreign = true;
      return;
    }
    if (isIncome) income += amount * share;
    else costs += amount * share;
  };
  for (const series of data.series) if (series.active && !series.ended) add(series.amount, series.currency, monthShare(series.interval), true);
  for (const contract of data.contracts) {
    if (contract.until && contract.until < today) continue;
    add(contract.grossAmount, "EUR", monthShare(contract.rhythm), contract.kind === "income");
  }
  for (const cost of data.costs) if (!cost.cancelled) add(cost.grossAmount, cost.currency, monthShare(cost.rhythm), false);
  for (const financing of data.financings) add(financing.amountCents / 100, financing.currency, 1, financing.income);
  if (upcoming.some((item) => item.currency !== "EUR")) foreign = true;
  const factor = period === "year" ? 12 : 1;
  const round = (value: number) => Math.round(value * factor * 100) / 100;
  const ahead = Math.round(upcoming.filter((item) => item.currency === "EUR").reduce((sum, item) => sum + item.amount, 0) * 100) / 100;
  return { income: round(income), costs: round(costs), balance: round(income - costs), ahead, foreign };
}

/** The stored choice, else the year once most items come quarterly or yearly. */
export function defaultFiguresPeriod(stored: string | null, data: PlanningData): FiguresPeriod {
  if (stored === "month" || stored === "year") return stored;
  const rhythms = [
    ...data.series.filter((s) => s.active && !s.ended).map((s) => s.interval),
    ...data.contracts.map((c) => c.rhythm),
    ...data.costs.filter((c) => !c.cancelled).map((c) => c.rhythm),
    ...data.financings.map(() => "monthly" as const),
  ];
  const long = rhythms.filter((r) => r === "quarterly" || r === "yearly").length;
  return long * 2 > rhythms.length ? "year" : "month";
}

export type PlanningFilter = "all" | "income" | "costs";

/** Whether any of the texts contains the search, ignoring case. */
export function matchesSearch(search: string, ...texts: (string | null | undefined)[]): boolean {
  const needle = search.trim().toLowerCase();
  return !needle || texts.some((text) => (text ?? "").toLowerCase().includes(needle));
}

/** A new contract as the editor starts it. */
export function newContract(today: string, income: boolean, smallBusiness: boolean, id: string = crypto.randomUUID()): Contract {
  return {
    id, vendor: "", grossAmount: 0, vatRate: 0, rhythm: "monthly", nextDate: today,
    category: income ? "Dienstleistungen" : "Miete & Pacht",
    ...(income ? { kind: "income" as const } : {}),
    ...(income && smallBusiness ? { turnover: true } : {}),
  };
}

/** The contract as the editor saves it. */
export function savedContract(draft: Contract, before: Contract | null, smallBusiness: boolean): Contract {
  const income = draft.kind === "income";
  const { until, turnover, day: _day, kind, ...rest } = draft;
  const saved: Contract = { ...rest, vendor: draft.vendor.trim() };
  if (income) saved.kind = "income";
  if (until) saved.until = until;
  if (income && smallBusiness) {
    saved.vatRate = 0;
    if (turnover) saved.turnover = true;
  } else if (turnover && income) {
    saved.turnover = true;
  }
  void kind;
  const keepDay = before !== null && before.nextDate === draft.nextDate;
  const day = keepDay ? before.day : Number(draft.nextDate.slice(8, 10));
  if (day) saved.day = day;
  return saved;
}

/** The hand-in dialog's candidates: named ones first, then the nearest to a missing (or the next) date. */
export function handInCandidates(cost: RecurringCost, receipts: Receipt[]): Receipt[] {
  const lower = (text: string | null | undefined) => (text ?? "").toLowerCase();
  const named = (receipt: Receipt) => {
    const a = lower(receipt.vendor);
    const b = lower(cost.vendor);
    const vendors = a !== "" && b !== "" && (a.includes(b) || b.includes(a));
    const purposes = !receipt.purpose || !cost.purpose || receipt.purpose === cost.purpose;
    return vendors && purposes;
  };
  const dates = cost.missing.length > 0 ? cost.missing.map((m) => m.date) : [cost.nextDate ?? cost.lastDate];
  const distance = (receipt: Receipt) => Math.min(...dates.map((date) => Math.abs(daysBetween(date, receipt.invoiceDate))));
  return receipts.filter((receipt) => receipt.id !== cost.lastReceiptId && receipt.kind === "expense")
    .map((receipt) => ({ receipt, named: named(receipt), distance: distance(receipt) }))
    .sort((a, b) => (a.named === b.named ? a.distance - b.distance : a.named ? -1 : 1))
    .slice(0, 5)
    .map((entry) => entry.receipt);
}
