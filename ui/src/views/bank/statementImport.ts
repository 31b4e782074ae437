// Reading a statement file: which account it goes into, and the notice of
// what an import or a fetch brought.

import { t } from "../../i18n";
import type { BankAccount, FilePreview, ImportResult } from "./model";

export const STATEMENT_EXTENSIONS = ["xml", "csv", "zip"];

/** Where a previewed file goes: a known account, a new one, or the user's choice. */
export type ImportTarget = { kind: "account"; accountId: string } | { kind: "new"; iban: string | null } | { kind: "choose" };

export function importTarget(preview: FilePreview, accounts: BankAccount[]): ImportTarget {
  const open = accounts.filter((account) => !account.closed);
  if (preview.accountId && accounts.some((account) => account.id === preview.accountId)) return { kind: "account", accountId: preview.accountId };
  if (preview.accountIban || open.length === 0) return { kind: "new", iban: preview.accountIban ?? null };
  return { kind: "choose" };
}

function skippedText(pending: number, foreign: number): string {
  const parts = [
    ...(pending > 0 ? [t("bank.pendingTransactions", { count: pending })] : []),
    ...(foreign > 0 ? [t("bank.foreignTransactions", { count: foreign })] : []),
  ];
  return parts.length ? t("bank.skipped", { list: new Intl.ListFormat(undefined, { type: "conjunction" }).format(parts) }) : "";
}

/** The preview's summary: how many transactions, and what is skipped. */
export const previewSummary = (preview: FilePreview) =>
  [t("bank.importSummary", { transactions: t("bank.transactions", { count: preview.lines }) }), skippedText(preview.skippedPending, preview.skippedForeign)]
    .filter(Boolean).join(" ");

/** The notice of an import or fetch result, and its level. */
export function resultNotice(result: ImportResult, fetched: boolean, notice?: string | null, accountName?: string): { message: string; level: "success" | "info" } {
  const texts = [
    result.added > 0 ? t("bank.imported", { count: result.added }) : fetched ? t("bank.fetchedNone") : t("bank.importedNone"),
    ...(result.added === 0 && notice ? [t("bank.fetchedNotice", { notice })] : []),
    ...(result.known > 0 ? [t("bank.importedKnown", { count: result.known })] : []),
    ...(result.beforeStart > 0 ? [t("bank.importedBeforeStart", { count: result.beforeStart })] : []),
    skippedText(result.skippedPending, result.skippedForeign),
  ].filter(Boolean);
  const message = texts.join(" ");
  return { message: accountName ? `${t("bank.fetchedFor", { name: accountName })} ${message}` : message, level: result.added > 0 ? "success" : "info" };
}
