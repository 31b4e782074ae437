// Beside the views: the mail account controller's set-up, its scan schedule
// and the account dialog.

import { useEffect, useState } from "react";
import { errorText } from "../../client/invoke";
import { t } from "../../i18n";
import type { Receipt } from "../receipts/model";
import { useStore } from "../../components/hooks";
import { finishImportBatch } from "../../intake/IntakeHost";
import { registerShellAction, useReadOnly, useShell } from "../../shell/context";
import { AccountDialog } from "./AccountDialog";
import { reloadedReceipt } from "./dispatch";
import { MailReview } from "./MailReview";
import { FIRST_SCAN_MS, FOCUS_SCAN_AFTER_MS, mailAccounts, SCAN_EVERY_MS } from "./accounts";

/** A reminder mail starts from the invoice's payment state. */
export interface ReminderOpening {
  remainingCents: number;
  conflicted: boolean;
}

let showReview: ((receiptId: string, reminder?: ReminderOpening) => void) | null = null;

/** Opens the mail review of an issued document (from its row or the composer), or of its reminder letter. */
export function openMailReview(receiptId: string, reminder?: ReminderOpening): void {
  showReview?.(receiptId, reminder);
}

export function MailHost() {
  const shell = useShell();
  const readOnly = useReadOnly();
  const state = useStore(mailAccounts.subscribe, mailAccounts.snapshot);
  mailAccounts.env = {
    notify: shell.notify,
    review: (batch) => finishImportBatch(shell, batch),
    reloadDocuments: shell.reload,
    now: () => Date.now(),
  };
  useEffect(() => {
    void mailAccounts.start();
  }, []);
  useEffect(() => registerShellAction("mailAccount", () => mailAccounts.openNew()), []);

  const receiving = state.status.accounts.some((account) => account.receiveEnabled);
  useEffect(() => {
    if (readOnly || !receiving) return;
    const first = window.setTimeout(() => {
      if (mailAccounts.automaticDue(0)) void mailAccounts.scan(false);
    }, FIRST_SCAN_MS);
    const every = window.setInterval(() => {
      if (mailAccounts.automaticDue(0)) void mailAccounts.scan(false);
    }, SCAN_EVERY_MS);
    const onReturn = () => {
      if (document.visibilityState === "visible" && mailAccounts.automaticDue(FOCUS_SCAN_AFTER_MS)) void mailAccounts.scan(false);
    };
    window.addEventListener("focus", onReturn);
    document.addEventListener("visibilitychange", onReturn);
    return () => {
      window.clearTimeout(first);
      window.clearInterval(every);
      window.removeEventListener("focus", onReturn);
      document.removeEventListener("visibilitychange", onReturn);
    };
  }, [readOnly, receiving]);

  const [review, setReview] = useState<{ receipt: Receipt; reminder?: { remainingCents: number } } | null>(null);
  useEffect(() => {
    const open = (receiptId: string, reminder?: ReminderOpening) => {
      const target = { kind: "receipt" as const, id: receiptId };
      if (reminder?.conflicted) return shell.notify(t("email.dispatch.conflictedPayments"), { level: "info", target });
      if (reminder && reminder.remainingCents <= 0) return shell.notify(t("email.dispatch.alreadyPaid"), { level: "info", target });
      reloadedReceipt(receiptId).then((receipt) => setReview({ receipt, ...(reminder ? { reminder: { remainingCents: reminder.remainingCents } } : {}) }),
        (failure) => shell.notify(errorText(failure), { level: "error", target: { kind: "view", view: "quotes" } }));
    };
    showReview = open;
    return () => {
      if (showReview === open) showReview = null;
    };
  }, [shell]);

  const account = state.editing && state.editing !== "new"
    ? state.status.accounts.find((entry) => entry.id === (state.editing as { id: string }).id) ?? null : null;
  return (
    <>
      {review ? <MailReview key={review.receipt.id} receipt={review.receipt} reminder={review.reminder} onClose={() => setReview(null)} /> : null}
      {state.editing ? <AccountDialog key={account?.id ?? "new"} account={account} onClose={() => mailAccounts.closeEditor()} /> : null}
    </>
  );
}
