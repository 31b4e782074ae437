// Marking documents as sent by hand: one row's document, or every unsent
// document the inbox search lists. Both reload the data and start a sync.

import { errorText, invoke } from "../../client/invoke";
import { t } from "../../i18n";
import { shellActionHandler, type ShellValue } from "../../shell/context";
import { recordAttempt } from "./dispatch";

type Shell = Pick<ShellValue, "notify" | "reload">;

/** The shell's data again, and the change on its way to the other devices. */
export async function reloadAndSync(shell: Pick<ShellValue, "reload">): Promise<void> {
  await shell.reload();
  shellActionHandler("sync")?.();
}

export async function markSent(shell: Shell, receiptId: string, now: () => Date = () => new Date()): Promise<void> {
  try {
    await recordAttempt(receiptId, { id: crypto.randomUUID(), createdAt: now().toISOString(), type: "invoice", status: "sent", channel: "manual" });
  } catch (failure) {
    shell.notify(errorText(failure), { level: "error", target: { kind: "receipt", id: receiptId } });
    return;
  }
  shell.notify(t("email.dispatch.markedSent"), { level: "success", target: { kind: "receipt", id: receiptId } });
  await reloadAndSync(shell);
}

export async function markAllSent(shell: Shell, search: string): Promise<void> {
  let count: number;
  try {
    count = await invoke("mark_invoices_sent", { search });
  } catch (failure) {
    shell.notify(errorText(failure), { level: "error", target: { kind: "view", view: "inbox" } });
    return;
  }
  shell.notify(t("email.dispatch.markedAllSent", { count }), { level: "success", target: { kind: "view", view: "inbox" } });
  await reloadAndSync(shell);
}
