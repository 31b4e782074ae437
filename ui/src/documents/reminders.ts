// Reminder letters for unpaid invoices: which letter is next and when,
// the start of default, statutory interest, lump sum and fee, and the
// claim the letter states.

import { formatDate, formatNumber } from "../format/display";
import { t } from "../i18n";
import { addDays, daysBetween, documentDate, documentMoney, isValidIsoDate } from "./format";
import { inLanguage, type InvoiceData, type Recipient } from "./model";
import { centRound } from "./totals";

export type ReminderKind = "payment-reminder" | "dunning";

export interface ReminderPlan {
  days: number[];
  secondDunningFee: number;
}
export const DEFAULT_REMINDER_PLAN: ReminderPlan = { days: [7, 21, 35], secondDunningFee: 0 };

/** The German base rate of interest, by the day it applies from. */
export const BASE_RATES: [string, number][] = [
  ["2024-01-01", 3.62], ["2024-07-01", 3.37], ["2025-01-01", 2.27], ["2025-07-01", 1.27], ["2026-01-01", 1.27], ["2026-07-01", 1.52],
];

export interface DeliveryEntry {
  id?: string;
  createdAt: string;
  type: string;
  status: string;
  undeliverable?: boolean;
  reminderKind?: ReminderKind;
  reminderDueDate?: string;
}

const entries = (document: InvoiceData) => (document.deliveryHistory ?? []) as DeliveryEntry[];
const sentReminders = (document: InvoiceData) => entries(document).filter((entry) => entry.type === "reminder" && entry.status === "sent");

/** The local calendar day of a timestamp. */
function localDay(timestamp: string): string {
  const date = new Date(timestamp);
  const pad = (value: number) => String(value).padStart(2, "0");
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

const later = (a: string, b: string) => (a > b ? a : b);

export function reminderStage(document: InvoiceData) {
  const sent = sentReminders(document);
  const dunnings = sent.filter((entry) => entry.reminderKind === "dunning").length;
  const stage = dunnings > 0 ? Math.min(3, 1 + dunnings) : Math.min(1, sent.length);
  return { stage, dunnings, first: sent[0] ?? null, last: sent[sent.length - 1] ?? null };
}

export function nextReminder(document: InvoiceData, plan: ReminderPlan = DEFAULT_REMINDER_PLAN): { stage: number; date: string } | null {
  const { stage, last } = reminderStage(document);
  if (stage >= 3 || !isValidIsoDate(document.dueDate)) return null;
  let date = addDays(document.dueDate, plan.days[stage] ?? 0);
  if (last?.reminderDueDate && isValidIsoDate(last.reminderDueDate)) date = later(date, addDays(last.reminderDueDate, 1));
  return { stage: stage + 1, date };
}

const LEGAL_FORM = /(?:^|[\s,(])(?:g?GmbH|UG|AG|KG|OHG|GbR|e\.\s?K\.|eG|e\.\s?V\.|SE|Ltd\.?|LLC|Inc\.?|B\.?V\.?|SA|SAS|SARL|SRL)(?=$|[\s,.)])/;

export function isBusinessRecipient(recipient: Pick<Recipient, "name" | "vatId">): boolean {
  return recipient.vatId.trim() !== "" || LEGAL_FORM.test(recipient.name);
}

export interface DefaultStart {
  since: string;
  reason: string;
}

export function defaultStart(document: InvoiceData, business: boolean): DefaultStart | null {
  const { first } = reminderStage(document);
  let byReminder: DefaultStart | null = null;
  if (first && isValidIsoDate(first.reminderDueDate)) {
    const sentOn = localDay(first.createdAt);
    byReminder = {
      since: addDays(later(first.reminderDueDate, sentOn), 1),
      reason: t(first.reminderKind === "dunning" ? "invoices.reminder.afterDunning" : "invoices.reminder.afterPaymentReminder", { date: documentDate(document, sentOn) }),
    };
  }
  let byTerms: DefaultStart | null = null;
  if (business && isValidIsoDate(document.dueDate)) {
    const bounced = entries(document).some((entry) => entry.type === "invoice" && entry.undeliverable);
    const counted = entries(document).filter((entry) => entry.status === "sent" && (entry.type === "invoice" || (bounced && entry.type === "reminder")));
    const received = counted.map((entry) => localDay(entry.createdAt)).sort()[0];
    const laterSend = !bounced || entries(document).some((entry) => entry.status === "sent" && !entry.undeliverable && entry.type !== "invoice");
    if (laterSend) {
      const start = received ? later(document.dueDate, received) : document.dueDate;
      const late = received !== undefined && received > document.dueDate;
      byTerms = {
        since: addDays(start, 31),
        reason: late ? t("invoices.reminder.afterReceiptOn", { date: documentDate(document, received) }) : t("invoices.reminder.afterDue"),
      };
    }
  }
  if (byReminder && (!byTerms || byReminder.since <= byTerms.since)) return byReminder;
  return byTerms;
}

export function reminderFee(document: InvoiceData, plan: ReminderPlan, defaultReminderFee: number, kind: ReminderKind, business: boolean, today: string): number {
  if (kind !== "dunning" || business || document.currency !== "EUR") return 0;
  const start = defaultStart(document, business);
  if (!start || start.since > today) return 0;
  return reminderStage(document).dunnings > 0 ? plan.secondDunningFee : defaultReminderFee;
}

export interface InterestPeriod {
  base: number;
  since: string;
  until: string;
}

/** Statutory default interest on an amount from `since` to `until`, both days counted. */
export function defaultInterest(amount: number, since: string, until: string, business: boolean) {
  const points = business ? 9 : 5;
  let interest = 0;
  const rates: InterestPeriod[] = [];
  BASE_RATES.forEach(([start, base], index) => {
    const next = BASE_RATES[index + 1]?.[0];
    const from = index === 0 ? since : later(since, start);
    const to = next && addDays(next, -1) < until ? addDays(next, -1) : until;
    const days = daysBetween(from, to) + 1;
    if (days <= 0) return;
    interest += (amount * (base + points) * days) / 36500;
    const previous = rates[rates.length - 1];
    if (previous && previous.base === base) previous.until = to;
    else rates.push({ base, since: start, until: to });
  });
  return { amount: centRound(interest), days: daysBetween(since, until) + 1, points, rates };
}

export interface ReminderDetails {
  kind: ReminderKind;
  title: string;
  open: number;
  fee: number;
  deadline: string;
  rows: { label: string; amount: number }[];
  basis: string;
  total: number;
  statutory: boolean;
  defaultSince: string | null;
  defaultReason: string;
  interest: number;
  lumpSum: number;
  charges: string;
}

const twoDecimals = (document: InvoiceData, value: number) =>
  new Intl.NumberFormat(document.language === "en" ? "en-GB" : "de-DE", { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(value);

function rateList(document: InvoiceData, rates: InterestPeriod[]): string {
  const date = (iso: string) => documentDate(document, iso);
  const rate = (period: InterestPeriod) => `${twoDecimals(document, period.base)} %`;
  if (rates.length === 1) return `${rate(rates[0])} ${inLanguage(document, "seit", "since")} ${date(rates[0].since)}`;
  return rates.map((period, index) => index < rates.length - 1
    ? `${rate(period)}${inLanguage(document, " bis ", " until ")}${date(period.until)}`
    : `${rate(period)}${inLanguage(document, " ab ", " from ")}${date(period.since)}`).join(", ");
}

export function reminderTitle(kind: ReminderKind, dunningsSent: number, language: InvoiceData["language"]): string {
  const english = language === "en";
  if (kind === "payment-reminder") return english ? "Payment reminder" : "Zahlungserinnerung";
  return english ? `Overdue notice ${dunningsSent + 1}` : `${dunningsSent + 1}. Mahnung`;
}

export function reminderDetails(document: InvoiceData, kind: ReminderKind, open: number, fee: number, deadline: string, business: boolean, today: string): ReminderDetails {
  const statutory = document.currency === "EUR";
  const start = defaultStart(document, business);
  const counted = start && start.since <= today ? start : null;
  const applies = kind === "dunning" && statutory && counted !== null && counted.since <= deadline;
  const interest = applies ? defaultInterest(open, counted.since, deadline, business) : null;
  const lumpSum = applies && business ? 40 : 0;
  const chargedFee = lumpSum > 0 || !statutory ? 0 : fee;
  const money = (value: number) => documentMoney(document, value, document.currency);
  const rows = [{ label: inLanguage(document, "Offener Rechnungsbetrag", "Open invoice amount"), amount: open }];
  if (interest && interest.amount > 0) {
    const percentages = interest.rates.map((period) => twoDecimals(document, period.base + interest.points)).join(" / ");
    rows.push({ label: `${inLanguage(document, "Verzugszinsen", "Default interest")} (${percentages} % p. a.)`, amount: interest.amount });
  }
  if (lumpSum > 0) rows.push({ label: inLanguage(document, "Verzugspauschale (§ 288 Abs. 5 BGB)", "Late payment lump sum (section 288(5) BGB)"), amount: lumpSum });
  if (chargedFee > 0) rows.push({ label: inLanguage(document, "Mahngebühr", "Reminder fee"), amount: chargedFee });
  let basis = "";
  if (interest && interest.amount > 0 && counted) {
    const paragraph = business ? 2 : 1;
    const list = rateList(document, interest.rates);
    const date = (iso: string) => documentDate(document, iso);
    basis = inLanguage(
      document,
      `Verzugszinsen: ${interest.points} Prozentpunkte über dem Basiszinssatz (§ 288 Abs. ${paragraph} BGB; ${list}) auf ${money(open)} für ${interest.days} Tage vom ${date(counted.since)} bis zur neuen Zahlungsfrist am ${date(deadline)}. Bei früherer Zahlung verringern sich die Zinsen entsprechend.`,
      `Default interest: ${interest.points} percentage points above the base rate (section 288(${paragraph}) BGB; ${list}) on ${money(open)} for ${interest.days} days from ${date(counted.since)} until the new deadline on ${date(deadline)}. Earlier payment reduces the interest accordingly.`,
    );
  }
  const total = centRound(rows.reduce((sum, row) => sum + row.amount, 0));
  const charges = (interest && interest.amount > 0) || lumpSum > 0
    ? rows.slice(1).map((row) => row.label.split(" (")[0]).join(inLanguage(document, " und ", " and "))
    : "";
  return {
    kind, title: reminderTitle(kind, reminderStage(document).dunnings, document.language), open, fee: chargedFee, deadline, rows, basis, total, statutory,
    defaultSince: counted?.since ?? null, defaultReason: counted?.reason ?? "", interest: interest?.amount ?? 0, lumpSum, charges,
  };
}

/** A warning when the base rate the interest needs is not in the table yet. */
export function baseRateNotice(today: string, deadline: string): string | null {
  const [lastStart, lastRate] = BASE_RATES[BASE_RATES.length - 1];
  const year = Number(lastStart.slice(0, 4));
  const change = lastStart.endsWith("-01-01") ? `${year}-07-01` : `${year + 1}-01-01`;
  if (today < change && deadline < change) return null;
  const values = { date: formatDate(change), rate: `${formatNumber(lastRate)} %` };
  return t(today < change ? "invoices.reminder.baseRateUpcoming" : "invoices.reminder.baseRateMissing", values);
}
