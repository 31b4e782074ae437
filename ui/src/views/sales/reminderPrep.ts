// What a reminder letter starts from: its kind, the amount still open and
// the new deadline, from the invoice's dispatches and payments and the
// profile's terms. The user can change each before the letter is made.

import { t } from "../../i18n";
import { addDays, isValidIsoDate } from "../../documents/format";
import type { InvoiceData } from "../../documents/model";
import { reminderStage, type DeliveryEntry, type ReminderKind } from "../../documents/reminders";

export interface ReminderStart {
  kind: ReminderKind;
  open: number;
  deadline: string;
}

/** The reminder attempt handed to the mail but not yet confirmed as sent, the latest one. */
export function unconfirmedReminder(document: InvoiceData): DeliveryEntry | null {
  const attempts = ((document.deliveryHistory ?? []) as DeliveryEntry[]).filter((entry) => entry.type === "reminder" && entry.status === "prepared");
  return attempts[attempts.length - 1] ?? null;
}

/** The payment terms of a reminder letter, kept within 1 to 90 days. */
export const reminderTermsDays = (days: number | undefined) => Math.min(90, Math.max(1, Math.round(Number.isFinite(days) ? days! : 7)));

/** Kind, open amount and deadline a new letter proposes; `remainingCents` is the payment state's rest, null without one. */
export function reminderStart(document: InvoiceData, remainingCents: number | null, gross: number, termsDays: number | undefined, today: string): ReminderStart {
  const waiting = unconfirmedReminder(document);
  const kind: ReminderKind = waiting?.reminderKind ?? (reminderStage(document).first ? "dunning" : "payment-reminder");
  const open = remainingCents === null ? Math.abs(gross) : Math.max(0, remainingCents) / 100;
  const kept = waiting?.reminderDueDate;
  const deadline = kept && isValidIsoDate(kept) && kept >= today ? kept : addDays(today, reminderTermsDays(termsDays));
  return { kind, open, deadline };
}

/** Why a letter cannot be made with this deadline, or null. */
export function deadlineProblem(deadline: string, today: string): string | null {
  if (!isValidIsoDate(deadline)) return t("invoices.reminder.deadlineMissing");
  if (deadline < today) return t("invoices.reminder.deadlinePast");
  return null;
}

/** A fee the user typed: 0 to 9999 on a dunning letter, none on a payment reminder. */
export const clampedFee = (kind: ReminderKind, fee: number) => (kind === "dunning" ? Math.min(9999, Math.max(0, Number.isFinite(fee) ? fee : 0)) : 0);
