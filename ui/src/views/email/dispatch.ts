// Sending a document by mail: the attempts of its delivery history, the
// draft the review starts from, and "send now", which records every attempt
// as prepared, then sent or failed, under one idempotency key.

import { isLeitwegId } from "../../client/api";
import { errorText, invoke } from "../../client/invoke";
import { mailBodies, proposeDocumentMail, quoteReplyHint } from "../../documents/mailTexts";
import { isEnglish, type InvoiceData, type InvoiceProfile } from "../../documents/model";
import type { ReminderKind } from "../../documents/reminders";
import { t } from "../../i18n";
import type { Receipt } from "../receipts/model";
import { defaultSenderOf, type MailAccountsStatus } from "./model";
import { documentTypeLabel } from "./sentLog";

export interface Attempt {
  id: string;
  createdAt: string;
  type: string;
  status: "prepared" | "sent" | "failed";
  channel?: string | null;
  recipient?: string | null;
  error?: string | null;
  undeliverable?: boolean | null;
  reminderKind?: ReminderKind;
  reminderFee?: number;
  reminderDueDate?: string;
}

/** A reminder letter going with the mail: its kind, fee and deadline, and the PDF. */
export interface ReminderLetter {
  kind: ReminderKind;
  fee: number;
  dueDate: string;
  label: string;
  bytes: Uint8Array;
  /** The current invoice profile, whose signature the mail carries. */
  profile: InvoiceProfile;
}

export interface MailDraft {
  receipt: Receipt;
  senderAccountId: string;
  recipient: string;
  subject: string;
  body: string;
  reminder?: ReminderLetter;
}

const SENDING_CHANNELS = ["smtp", "gmail", "microsoft"];
const HAND_OVER_CHANNELS = ["mailto", "system-share"];

export const documentOf = (receipt: Receipt) => receipt.invoiceData as unknown as InvoiceData;
const historyOf = (receipt: Receipt) => ((documentOf(receipt).deliveryHistory ?? []) as Attempt[]);

/** The attempts of the document's own kind (or its reminders), newest first. */
export function attemptsOf(receipt: Receipt, reminder = false): Attempt[] {
  const type = reminder ? "reminder" : documentOf(receipt).documentType;
  return historyOf(receipt).filter((entry) => entry.type === type).sort((a, b) => b.createdAt.localeCompare(a.createdAt));
}

/** The newest attempt through a mail account (or, for reminders, a hand-over) that was neither confirmed nor bounced. */
export function unconfirmedAttempt(receipt: Receipt, reminder = false): Attempt | null {
  const attempts = attemptsOf(receipt, reminder);
  const [newest] = attempts;
  if (!newest || newest.status === "sent") return null;
  const channels = reminder ? [...SENDING_CHANNELS, ...HAND_OVER_CHANNELS] : SENDING_CHANNELS;
  const attempt = attempts.find((entry) => channels.includes(entry.channel ?? "")) ?? null;
  return attempt && attempt.status !== "sent" && !attempt.undeliverable ? attempt : null;
}

export function bouncedAttempt(receipt: Receipt): Attempt | null {
  const [newest] = attemptsOf(receipt);
  return newest?.undeliverable ? newest : null;
}

export function startDraft(receipt: Receipt, status: MailAccountsStatus): MailDraft {
  const document = documentOf(receipt);
  const proposal = proposeDocumentMail(document, receipt.grossAmount ?? 0);
  return { receipt, senderAccountId: defaultSenderOf(status, false) ?? "", recipient: document.recipient.email ?? "", ...proposal };
}

/** The plain and (with the HTML design) the HTML body, as the mail goes out. */
export function bodiesOf(draft: MailDraft): { body: string; html?: string; logo?: string } {
  const document = documentOf(draft.receipt);
  if (draft.reminder) return mailBodies(draft.body, draft.reminder.profile, { english: isEnglish(document) });
  return mailBodies(draft.body, document.profile, { note: quoteReplyHint(document), english: isEnglish(document) });
}

export const attachesXrechnung = (receipt: Receipt) => documentOf(receipt).documentType !== "quote" && isLeitwegId(documentOf(receipt).buyerReference);

/** An unconfirmed reminder that was handed over, or had other data, must be settled before another goes out. */
function blocksReminder(unconfirmed: Attempt, letter: ReminderLetter): boolean {
  return HAND_OVER_CHANNELS.includes(unconfirmed.channel ?? "") || unconfirmed.reminderKind !== letter.kind
    || (unconfirmed.reminderFee ?? 0) !== letter.fee || unconfirmed.reminderDueDate !== letter.dueDate;
}

export async function reloadedReceipt(id: string): Promise<Receipt> {
  const context = await invoke("receipt_context", { id });
  const receipt = (context.receipts as unknown as Receipt[]).find((entry) => entry.id === id);
  if (!receipt?.invoiceData) throw t("email.dispatch.documentGone");
  return receipt;
}

/** Appends one attempt to the stored document's history. */
export async function recordAttempt(receiptId: string, attempt: Attempt): Promise<void> {
  const receipt = await reloadedReceipt(receiptId);
  const document = receipt.invoiceData as Record<string, unknown>;
  const history = Array.isArray(document.deliveryHistory) ? document.deliveryHistory : [];
  const next = { ...receipt, invoiceData: { ...document, deliveryHistory: [...history, attempt] } };
  await invoke("save_receipt", { receipt: next as unknown as Record<string, unknown>, archive: false });
}

export type SendOutcome = { ok: true; message: string } | { ok: false; message: string };

/** Sends the document through the chosen account; `confirmedUnsent` after the person said the last one did not arrive. */
export async function sendNow(draft: MailDraft, options: { confirmedUnsent: boolean; readOnly: boolean; now?: () => Date }): Promise<SendOutcome> {
  const now = options.now ?? (() => new Date());
  const receipt = await reloadedReceipt(draft.receipt.id);
  const document = documentOf(receipt);
  const letter = draft.reminder;
  const unconfirmed = options.confirmedUnsent ? null : unconfirmedAttempt(receipt, Boolean(letter));
  if (unconfirmed && letter && blocksReminder(unconfirmed, letter)) return { ok: false, message: t("email.dispatch.unconfirmedBlocks") };
  const key = unconfirmed?.id ?? crypto.randomUUID();
  const [newest] = attemptsOf(receipt, Boolean(letter));
  const confirmedUnsent = options.confirmedUnsent || newest?.status === "sent" || Boolean(newest?.undeliverable);
  const recipient = draft.recipient.trim();
  const type = letter ? "reminder" : document.documentType;
  const reminderData = letter ? { reminderKind: letter.kind, reminderFee: letter.fee, reminderDueDate: letter.dueDate } : {};
  const entry = (status: Attempt["status"], extra: Partial<Attempt> = {}): Attempt =>
    ({ id: key, createdAt: now().toISOString(), type, status, channel: "smtp", recipient, ...reminderData, ...extra });
  if (!options.readOnly) await recordAttempt(receipt.id, entry("prepared"));
  const bodies = bodiesOf({ ...draft, receipt });
  try {
    const answer = await invoke("send_invoice_email", { request: {
      idempotencyKey: key, accountId: draft.senderAccountId, receiptId: receipt.id, recipient, subject: draft.subject.trim(), body: bodies.body,
      html: bodies.html ?? null, logo: bodies.logo ?? null, xrechnung: !letter && attachesXrechnung(receipt), confirmedUnsent, repeat: Boolean(unconfirmed),
      ...(letter ? { reminder: { label: letter.label, bytes: Array.from(letter.bytes) } } : {}),
    } });
    try {
      await recordAttempt(receipt.id, { ...entry("sent", { channel: answer.channel }), createdAt: answer.acceptedAt });
    } catch (failure) {
      return { ok: true, message: t("email.dispatch.historyFailed", { error: errorText(failure) }) };
    }
    const message = letter ? t("email.dispatch.reminderAccepted", { reminder: letter.label })
      : type === "invoice" || type === "credit-note" || type === "cancellation" ? t("email.dispatch.invoiceAccepted")
      : t("email.dispatch.documentAccepted", { document: documentTypeLabel(type) });
    return { ok: true, message };
  } catch (failure) {
    let error = errorText(failure);
    if (!options.readOnly) {
      try {
        await recordAttempt(receipt.id, entry("failed", { error: error.slice(0, 500) }));
      } catch (recording) {
        error = t("email.dispatch.failureNotRecorded", { error: errorText(recording) });
      }
    }
    return { ok: false, message: t("email.dispatch.notConfirmed", { error }) };
  }
}

/** The person saw the last attempt arrive. */
export async function confirmArrived(receipt: Receipt, now: () => Date = () => new Date()): Promise<void> {
  const unconfirmed = unconfirmedAttempt(receipt);
  await recordAttempt(receipt.id, {
    id: crypto.randomUUID(), createdAt: unconfirmed?.createdAt ?? now().toISOString(), type: documentOf(receipt).documentType, status: "sent",
    channel: "manual", recipient: unconfirmed?.recipient ?? null,
  });
}
