// What is due soon, told once as a system notification and an important
// notice: instalments, bills coming due, overdue invoices and reminder
// letters that are due. Items already told are remembered by their key.

import type { InvoiceData } from "../../documents/model";
import { DEFAULT_REMINDER_PLAN, nextReminder, reminderStage, type ReminderPlan } from "../../documents/reminders";
import { formatDate, formatMoneyCents } from "../../format/display";
import { t } from "../../i18n";
import type { ReceiptListItem } from "../receipts/listController";
import { addDays, daysBetween } from "../../documents/format";
import type { DueDraft } from "../sales/recurringDue";

export const NOTIFIED_KEY = "moraven.recurring-notifications.v1";
const NOTIFIED_LIMIT = 250;
const GROUP_AFTER = 3;

export type DueGroup = "instalments" | "bills" | "overdues" | "reminders" | "drafts";

export interface DueNotice {
  key: string;
  group: DueGroup;
  title: string;
  body: string;
}

const letterName = (stage: number) => (stage === 1 ? t("invoices.reminder.paymentReminder") : t("invoices.reminder.dunningNumber", { number: stage - 1 }));

/** The reminder letter due today or earlier for an overdue invoice that may be reminded, or none. */
function dueLetter(item: ReceiptListItem, plan: ReminderPlan, today: string): number | null {
  const document = item.invoiceData as InvoiceData | null | undefined;
  if (!document || !(item as { remindable?: boolean }).remindable) return null;
  const next = nextReminder(document, plan);
  return next && next.date <= today ? next.stage : null;
}

/** The items of the due list worth telling about today. */
export function dueNotices(items: ReceiptListItem[], today: string, plan: ReminderPlan = DEFAULT_REMINDER_PLAN): DueNotice[] {
  const soon = addDays(today, 7);
  const notices: DueNotice[] = [];
  for (const item of items) {
    const name = item.vendor.trim() || t("receipts.noPartner");
    const instalment = item.instalment;
    if (instalment) {
      if (instalment.dueDate > soon) continue;
      const amount = formatMoneyCents(instalment.amountCents, item.currency);
      const body = instalment.dueDate < today ? t("due.notice.instalmentOverdue", { amount, date: formatDate(instalment.dueDate) })
        : instalment.dueDate === today ? t("due.notice.instalmentToday", { amount })
        : t("due.notice.instalmentSoon", { amount, date: formatDate(instalment.dueDate) });
      notices.push({ key: `instalment:${item.id}:${instalment.number}`, group: "instalments", title: t("due.notice.instalmentTitle", { lender: instalment.lender }), body });
      continue;
    }
    const remaining = item.remainingAmountCents ?? 0;
    if (remaining <= 0 || !item.dueDate) continue;
    const amount = formatMoneyCents(remaining, item.currency);
    if (item.kind === "expense") {
      const created = (item.createdAt ?? "").slice(0, 10);
      if (item.dueDate >= today && item.dueDate <= soon && created !== "" && created < today) {
        notices.push({ key: `bill:${item.id}:${item.dueDate}`, group: "bills", title: t("due.notice.billTitle", { vendor: name }),
          body: t("due.notice.billBody", { amount, date: formatDate(item.dueDate) }) });
      }
      continue;
    }
    if (item.dueDate >= today) continue;
    const letter = dueLetter(item, plan, today);
    if (letter !== null) {
      notices.push({ key: `letter:${item.id}:${letter}`, group: "reminders", title: t("due.notice.letterTitle", { letter: letterName(letter), vendor: name }),
        body: t("due.notice.letterBody", { count: daysBetween(item.dueDate, today) }) });
      continue;
    }
    const document = item.invoiceData as InvoiceData | null | undefined;
    const unreminded = !document || ((item as { remindable?: boolean }).remindable === true && reminderStage(document).stage === 0);
    if (unreminded) {
      notices.push({ key: `overdue:${item.id}:${item.dueDate}`, group: "overdues", title: t("due.notice.overdueTitle", { vendor: name }),
        body: t("due.notice.overdueBody", { amount, date: formatDate(item.dueDate) }) });
    }
  }
  return notices;
}

/** The invoice drafts that are due, each told on its own. */
export function draftNotices(drafts: DueDraft[]): DueNotice[] {
  return drafts.map((draft) => ({
    key: `${draft.seriesId ?? draft.receipt.id}:${draft.date}`, group: "drafts" as const,
    title: t("invoices.recurring.dueTitle", { count: draft.count }),
    body: draft.count > 1 ? t("invoices.recurring.missedBody", { count: draft.count, customer: draft.customer || t("invoices.drafts.noRecipient") })
      : t("invoices.recurring.dueBody", { customer: draft.customer || t("invoices.drafts.noRecipient"), date: formatDate(draft.date) }),
  }));
}

/** The keys already told, newest last; unreadable storage is none. */
export function notifiedKeys(storage: Pick<Storage, "getItem"> = localStorage): string[] {
  try {
    const list = JSON.parse(storage.getItem(NOTIFIED_KEY) ?? "[]");
    return Array.isArray(list) ? list.filter((key): key is string => typeof key === "string") : [];
  } catch {
    return [];
  }
}

export function rememberNotified(keys: string[], storage: Pick<Storage, "getItem" | "setItem"> = localStorage): void {
  const kept = [...notifiedKeys(storage).filter((key) => !keys.includes(key)), ...keys].slice(-NOTIFIED_LIMIT);
  try {
    storage.setItem(NOTIFIED_KEY, JSON.stringify(kept));
  } catch {
    // told again next time
  }
}

const GROUP_TITLES: Partial<Record<DueGroup, string>> = {
  instalments: "due.notice.instalmentsTitle", bills: "due.notice.billsTitle", overdues: "due.notice.overduesTitle", reminders: "due.notice.remindersTitle",
};

/** The new notices to tell: more than three of a group become one. */
export function noticesToTell(notices: DueNotice[], told: string[]): { notices: DueNotice[]; keys: string[] } {
  const fresh = notices.filter((notice) => !told.includes(notice.key));
  const out: DueNotice[] = [];
  for (const group of [...new Set(fresh.map((notice) => notice.group))]) {
    const members = fresh.filter((notice) => notice.group === group);
    const title = GROUP_TITLES[group];
    if (title && members.length > GROUP_AFTER) {
      out.push({ key: `group:${group}`, group, title: t(title, { count: members.length }),
        body: members.map((notice) => notice.title).slice(0, 3).join(", ") + (members.length > 3 ? " …" : "") });
    } else {
      out.push(...members);
    }
  }
  return { notices: out, keys: fresh.map((notice) => notice.key) };
}
