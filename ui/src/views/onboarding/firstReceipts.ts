// The first receipts guide's data: the waiting receipts and the filed count,
// which of them are incomplete, the example it reads out, where each of the
// example's values came from, and filing the complete e-invoices.

import { errorText, invoke } from "../../client/invoke";
import { t } from "../../i18n";
import { cleanRequest, type ReceiptListItem } from "../receipts/listController";
import { isEInvoice, type Receipt } from "../receipts/model";
import type { ExtractedFields } from "../receipts/reader";

export type GuideStep = "get" | "read" | "check" | "next";
export const GUIDE_STEPS: readonly GuideStep[] = ["get", "read", "check", "next"];

export interface GuideOverview {
  open: Receipt[];
  openTotal: number;
  filed: number;
}

/** The waiting receipts (each loaded in full) and how many are filed. */
export async function loadGuideOverview(): Promise<GuideOverview> {
  const [waiting, filed] = await Promise.all([
    invoke("receipt_page", { request: cleanRequest({ page: 0, pageSize: 50, inbox: true, taskKinds: ["review"] }) }),
    invoke("receipt_page", { request: cleanRequest({ page: 0, pageSize: 1, status: "Abgelegt" }) }),
  ]);
  const items = ((waiting.items ?? []) as ReceiptListItem[]);
  const open: Receipt[] = [];
  for (const item of items) {
    const context = await invoke("receipt_context", { id: item.id });
    const receipt = context.receipts.find((r) => r.id === item.id) as Receipt | undefined;
    if (receipt) open.push(receipt);
  }
  return { open, openTotal: Number(waiting.totalItems ?? open.length), filed: Number(filed.totalItems ?? 0) };
}

/** Not read to the end, without an amount, or without a tax case. */
export function isIncomplete(receipt: Receipt): boolean {
  return receipt.extractionStatus !== "ready" || receipt.grossAmount === 0 || receipt.taxCase === "unassigned";
}

/** The receipt the guide reads out: a complete one that is no e-invoice, any complete one, else one read to the end. */
export function exampleReceipt(open: Receipt[]): Receipt | null {
  const complete = open.filter((r) => !isIncomplete(r));
  return complete.find((r) => !isEInvoice(r)) ?? complete[0] ?? open.find((r) => r.extractionStatus === "ready") ?? null;
}

/** The review order: what needs completing first, then what looks complete. */
export function reviewOrder(open: Receipt[]): Receipt[] {
  return [...open.filter(isIncomplete), ...open.filter((r) => !isIncomplete(r))];
}

export const completeEInvoices = (open: Receipt[]) => open.filter((r) => isEInvoice(r) && !isIncomplete(r));

export type ShownField = "vendor" | "invoiceDate" | "invoiceNumber" | "grossAmount";
export const SHOWN_FIELDS: readonly ShownField[] = ["vendor", "invoiceDate", "invoiceNumber", "grossAmount"];

function sourceText(source: string | null | undefined): string {
  if (source === "image-ocr") return t("onboarding.firstReceipts.fromPhoto");
  if (source === "email-text") return t("onboarding.firstReceipts.fromMail");
  return t("onboarding.firstReceipts.fromPdf");
}

const sameText = (a: string | undefined, b: string) => (a ?? "").trim().toLocaleLowerCase() === b.trim().toLocaleLowerCase();

/**
 * Where each shown value came from: the e-invoice, or the document when a
 * fresh reading of its text finds the same value; else "please check".
 */
export function fieldOrigins(receipt: Receipt, reread: ExtractedFields | null): Record<ShownField, string> {
  const origins = {} as Record<ShownField, string>;
  const unsure = t("onboarding.firstReceipts.notRecognized");
  for (const field of SHOWN_FIELDS) {
    if (isEInvoice(receipt)) {
      origins[field] = t("onboarding.firstReceipts.fromEInvoice");
      continue;
    }
    let found = false;
    if (reread) {
      if (field === "vendor") found = receipt.vendor.trim() !== "" && sameText(reread.vendor, receipt.vendor);
      else if (field === "invoiceDate") found = receipt.invoiceDate !== "" && reread.invoiceDate === receipt.invoiceDate;
      else if (field === "invoiceNumber") found = receipt.invoiceNumber.trim() !== "" && sameText(reread.invoiceNumber, receipt.invoiceNumber);
      else found = receipt.grossAmount !== 0 && reread.grossAmount !== undefined && Math.abs(reread.grossAmount - receipt.grossAmount) <= 0.005;
    }
    origins[field] = found ? sourceText(receipt.extractionSource) : unsure;
  }
  return origins;
}

export type FilingOutcome = { filed: number; error: string | null };

/** Files the e-invoices one after another; the first failure stops the run. */
export async function fileEInvoices(receipts: Receipt[]): Promise<FilingOutcome> {
  let filed = 0;
  for (const receipt of receipts) {
    try {
      await invoke("save_receipt", { receipt, archive: true });
      filed += 1;
    } catch (failure) {
      return { filed, error: errorText(failure) };
    }
  }
  return { filed, error: null };
}
