// Sending a document by mail: the attempts of its delivery history, the
// draft the review starts from, and "send now", which records every attempt
// as prepared, then sent or failed, under one idempotency key.

import { api, isLeitwegId } from "../../client/api";
import { errorText, invoke } from "../../client/invoke";
import { mailBodies, proposeDocumentMail, quoteDecisionButtons, quoteReplyHint } from "../../documents/mailTexts";
import { isEnglish, type InvoiceData, type InvoiceProfile } from "../../documents/model";
import { legalDocumentBytes, type LegalEntry } from "../../documents/otherPdfs";
import type { ReminderKind } from "../../documents/reminders";
import { t } from "../../i18n";
import type { Receipt } from "../receipts/model";
import { hasLegalDocument, LEGAL_DOCUMENTS } from "../sales/ProfileDialog";
import { defaultSenderOf, type MailAccount, type MailAccountsStatus } from "./model";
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
  legalDocuments?: { name: string; sha256: string }[];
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
  /** The document's profile with the workspace's mail design and legal texts, which its copy does not keep. */
  profile?: InvoiceProfile;
  /** The chosen legal documents, by name ("AGB", "Widerrufsbelehrung"). */
  legalDocuments?: string[];
}

export type LegalName = (typeof LEGAL_DOCUMENTS)[number]["name"];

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

/** The profile a document's mail is laid out with: its own copy, with the current mail design and legal texts. */
export function mailProfileOf(document: InvoiceData, current: InvoiceProfile | null): InvoiceProfile {
  if (!current) return document.profile;
  return { ...document.profile, emailDesign: current.emailDesign, legalTerms: current.legalTerms, legalWithdrawal: current.legalWithdrawal };
}

/** Terms and withdrawal notice go with quotes and order confirmations, where the profile has them. */
export function offeredLegalDocuments(document: InvoiceData, profile: InvoiceProfile): LegalName[] {
  if (document.documentType !== "quote" && document.documentType !== "order-confirmation") return [];
  return LEGAL_DOCUMENTS.filter(({ field }) => hasLegalDocument(profile[field] as LegalEntry | undefined)).map(({ name }) => name);
}

export function startDraft(receipt: Receipt, status: MailAccountsStatus, current: InvoiceProfile | null = null): MailDraft {
  const document = documentOf(receipt);
  const proposal = proposeDocumentMail(document, receipt.grossAmount ?? 0);
  const profile = mailProfileOf(document, current);
  return {
    receipt, senderAccountId: defaultSenderOf(status, false) ?? "", recipient: document.recipient.email ?? "", ...proposal, profile,
    legalDocuments: offeredLegalDocuments(document, profile),
  };
}

const profileOfDraft = (draft: MailDraft) => draft.reminder?.profile ?? draft.profile ?? documentOf(draft.receipt).profile;

/** The address the decision buttons of a quote answer to. */
export const replyAddressOf = (account: MailAccount | null | undefined) => (account ? account.fromEmail || account.username : null);

/** The plain and (with the HTML design) the HTML body; a quote sent through an account gets its decision buttons. */
export function bodiesOf(draft: MailDraft, replyAddress: string | null = null): { body: string; html?: string; logo?: string } {
  const document = documentOf(draft.receipt);
  const profile = profileOfDraft(draft);
  if (draft.reminder) return mailBodies(draft.body, profile, { english: isEnglish(document) });
  const buttons = document.documentType === "quote" && replyAddress
    ? quoteDecisionButtons(document, replyAddress, (draft.legalDocuments ?? []).includes("AGB"), draft.receipt.grossAmount ?? 0) : [];
  return mailBodies(draft.body, profile, { note: quoteReplyHint(document), buttons, english: isEnglish(document) });
}

/** The chosen legal PDFs; unless read-only each is archived, and its fingerprint goes with the attempt. */
async function legalAttachments(draft: MailDraft, readOnly: boolean) {
  const profile = profileOfDraft(draft);
  const chosen = draft.legalDocuments ?? [];
  const files: { fileName: string; bytes: Uint8Array }[] = [];
  const records: { name: string; sha256: string }[] = [];
  for (const { name, field, title } of LEGAL_DOCUMENTS) {
    const entry = profile[field] as LegalEntry | undefined;
    if (!chosen.includes(name) || !hasLegalDocument(entry)) continue;
    const bytes = await legalDocumentBytes(profile, title, entry!);
    files.push({ fileName: `${name}.pdf`, bytes });
    if (!readOnly) records.push({ name, sha256: String(await api.archiveLegalDocument(bytes)) });
  }
  return { files, records };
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
export async function sendNow(draft: MailDraft, options: { confirmedUnsent: boolean; readOnly: boolean; replyAddress?: string | null; now?: () => Date }): Promise<SendOutcome> {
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
  const legal = await legalAttachments(draft, options.readOnly);
  if (!options.readOnly) await recordAttempt(receipt.id, entry("prepared", legal.records.length > 0 ? { legalDocuments: legal.records } : {}));
  const bodies = bodiesOf({ ...draft, receipt }, options.replyAddress ?? null);
  try {
    const answer = await invoke("send_invoice_email", { request: {
      idempotencyKey: key, accountId: draft.senderAccountId, receiptId: receipt.id, recipient, subject: draft.subject.trim(), body: bodies.body,
      html: bodies.html ?? null, logo: bodies.logo ?? null, xrechnung: !letter && attachesXrechnung(receipt), confirmedUnsent, repeat: Boolean(unconfirmed),
      ...(letter ? { reminder: { label: letter.label, bytes: Array.from(letter.bytes) } } : {}),
      legalDocuments: legal.files.map((file) => ({ fileName: file.fileName, bytes: Array.from(file.bytes) })),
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

/**
 * Hands the mail to the system's mail program: through the system share, or
 * the attachments staged in a folder and a mail draft. Null when the person
 * declined the share; nothing is recorded then.
 */
export async function prepareInMailApp(draft: MailDraft, options: { readOnly: boolean; now?: () => Date }): Promise<SendOutcome | null> {
  const now = options.now ?? (() => new Date());
  const letter = draft.reminder;
  const recipient = draft.recipient.trim();
  const entry = (status: Attempt["status"], extra: Partial<Attempt>): Attempt => ({
    id: crypto.randomUUID(), createdAt: now().toISOString(), type: letter ? "reminder" : documentOf(draft.receipt).documentType, status, recipient,
    ...(letter ? { reminderKind: letter.kind, reminderFee: letter.fee, reminderDueDate: letter.dueDate } : {}), ...extra,
  });
  try {
    const receipt = await reloadedReceipt(draft.receipt.id);
    const legal = await legalAttachments(draft, options.readOnly);
    const handed = await api.composeInvoiceEmail(receipt, letter ? { label: letter.label, bytes: letter.bytes } : null, {
      recipient, subject: draft.subject.trim(), body: bodiesOf({ ...draft, receipt }).body, legalDocuments: legal.files,
    });
    if (!handed) return null;
    if (!options.readOnly) {
      await recordAttempt(receipt.id, entry("prepared", { channel: handed.channel, ...(legal.records.length > 0 ? { legalDocuments: legal.records } : {}) }));
    }
    return {
      ok: true,
      message: handed.channel === "system-share" ? t("email.dispatch.handedToMailApp") : t("email.dispatch.draftOpened", { attachments: handed.attachments.join(", ") }),
    };
  } catch (failure) {
    const error = errorText(failure);
    if (!options.readOnly) await recordAttempt(draft.receipt.id, entry("failed", { error: error.slice(0, 500) })).catch(() => undefined);
    return { ok: false, message: t("email.dispatch.prepareFailed", { error }) };
  }
}

/** The person saw the last attempt arrive. */
export async function confirmArrived(receipt: Receipt, reminder = false, now: () => Date = () => new Date()): Promise<void> {
  const unconfirmed = unconfirmedAttempt(receipt, reminder);
  const letter = reminder && unconfirmed
    ? { reminderKind: unconfirmed.reminderKind, reminderFee: unconfirmed.reminderFee, reminderDueDate: unconfirmed.reminderDueDate } : {};
  await recordAttempt(receipt.id, {
    id: crypto.randomUUID(), createdAt: unconfirmed?.createdAt ?? now().toISOString(), type: reminder ? "reminder" : documentOf(receipt).documentType,
    status: "sent", channel: "manual", recipient: unconfirmed?.recipient ?? null, ...letter,
  });
}
