// The entries of the sent log: how each is named, its state chip and the
// search over label, counterparty and recipient.

import { formatDate } from "../../format/display";
import { t } from "../../i18n";

export interface SentEntry {
  attemptId: string;
  receiptId: string;
  kind: string;
  documentType?: string | null;
  documentNumber?: string | null;
  reminderKind?: string | null;
  counterparty?: string | null;
  recipient?: string | null;
  channel?: string | null;
  status: string;
  error?: string | null;
  undeliverable?: boolean | null;
  repliedAt?: string | null;
  createdAt: string;
}

export const HAND_OVER_CHANNELS = ["mailto", "system-share"];

export const documentTypeLabel = (type: string | null | undefined) => t(`email.types.${type || "invoice"}`);
export const reminderLabel = (kind: string | null | undefined) => t(kind === "dunning" ? "email.types.dunning" : "email.types.paymentReminder");

export function entryLabel(entry: SentEntry): string {
  const number = entry.documentNumber ?? "";
  if (entry.kind === "reminder") return t("email.view.reminderFor", { reminder: reminderLabel(entry.reminderKind), number });
  return `${documentTypeLabel(entry.documentType ?? entry.kind)} ${number}`.trim();
}

/** A delivery failure's text without the word that already names it. */
export function withoutUndeliverable(error: string): string {
  return error.replace(/^\s*Unzustellbar\s*:?\s*/u, "");
}

export function chipOf(entry: SentEntry): { text: string; tone: string } {
  if (entry.status === "failed") return { text: t(entry.undeliverable ? "email.view.state.undeliverable" : "email.view.state.failed"), tone: "urgent" };
  if (entry.repliedAt) return { text: t("email.view.state.replied", { date: formatDate(entry.repliedAt.slice(0, 10)) }), tone: "done" };
  if (entry.status === "prepared") {
    return HAND_OVER_CHANNELS.includes(entry.channel ?? "") ? { text: t("email.view.state.handedOver"), tone: "open" }
      : { text: t("email.view.state.unconfirmed"), tone: "due" };
  }
  return { text: t("email.view.state.sent"), tone: "done" };
}

export function matchesSearch(entry: SentEntry, search: string): boolean {
  const needle = search.trim().toLocaleLowerCase("de");
  if (!needle) return true;
  return [entryLabel(entry), entry.counterparty ?? "", entry.recipient ?? ""].some((text) => text.toLocaleLowerCase("de").includes(needle));
}

/** An attempt is logged as prepared and then as sent or failed under one key; the log shows its newest state. */
export function latestPerAttempt(entries: SentEntry[]): SentEntry[] {
  const newest = new Map<string, SentEntry>();
  for (const entry of entries) {
    const key = `${entry.receiptId}|${entry.attemptId}`;
    const known = newest.get(key);
    if (!known || entry.createdAt > known.createdAt) newest.set(key, entry);
  }
  return entries.filter((entry) => newest.get(`${entry.receiptId}|${entry.attemptId}`) === entry);
}
