// Tells once what is due soon (the due list's items and the invoice drafts
// that are due): at start, when the window comes back, every hour and
// whenever the data changes, one check at a time.

import { useEffect, useRef } from "react";
import { errorText, invoke, invokeRaw } from "../../client/invoke";
import { DEFAULT_REMINDER_PLAN, type ReminderPlan } from "../../documents/reminders";
import { useReadOnly, useShell } from "../../shell/context";
import type { ReceiptListItem } from "../receipts/listController";
import { DUE_LIST_REQUEST } from "../receipts/upcoming";
import type { Receipt } from "../receipts/model";
import { dueDrafts } from "../sales/recurringDue";
import { draftNotices, dueNotices, noticesToTell, notifiedKeys, rememberNotified, type DueNotice } from "./dueNotices";

const HOUR_MS = 3_600_000;

/** A system notification where the window offers them; the browser of the developer host has none. */
async function systemNotification(notice: DueNotice): Promise<void> {
  try {
    const granted = await invokeRaw("plugin:notification|is_permission_granted", {});
    if (granted !== true && (await invokeRaw("plugin:notification|request_permission", {})) !== "granted") return;
    await invokeRaw("plugin:notification|notify", { options: { title: notice.title, body: notice.body } });
  } catch {
    // the notice in the window remains
  }
}

export function DueNotifier() {
  const shell = useShell();
  const readOnly = useReadOnly();
  const running = useRef(false);
  const latest = useRef({ shell, readOnly });
  latest.current = { shell, readOnly };

  useEffect(() => {
    const check = async () => {
      const { shell: current, readOnly: reading } = latest.current;
      if (reading || running.current) return;
      running.current = true;
      try {
        const page = await invoke("receipt_page", { request: DUE_LIST_REQUEST });
        const plan = ((current.snapshot.settings.invoiceProfile as { reminderPlan?: ReminderPlan } | null | undefined)?.reminderPlan) ?? DEFAULT_REMINDER_PLAN;
        const attention = (await invoke("invoice_attention", {})).receipts as Receipt[];
        const notices = [...dueNotices(((page as { items?: ReceiptListItem[] }).items ?? []), current.today, plan),
          ...draftNotices(dueDrafts(attention, current.today))];
        const { notices: told, keys } = noticesToTell(notices, notifiedKeys());
        for (const notice of told) {
          current.notify(`${notice.title}: ${notice.body}`, { level: "info", important: true, target: { kind: "view", view: "inbox" } });
          await systemNotification(notice);
        }
        if (keys.length > 0) rememberNotified(keys);
      } catch (failure) {
        invoke("record_diagnostic_event", { input: { level: "error", area: "invoice", action: "due-notification", message: errorText(failure) } }).catch(() => {});
      } finally {
        running.current = false;
      }
    };
    void check();
    const visible = () => {
      if (document.visibilityState === "visible") void check();
    };
    window.addEventListener("focus", check);
    document.addEventListener("visibilitychange", visible);
    const timer = window.setInterval(check, HOUR_MS);
    return () => {
      window.removeEventListener("focus", check);
      document.removeEventListener("visibilitychange", visible);
      window.clearInterval(timer);
    };
  }, [shell.dataVersion, shell.today, readOnly]);
  return null;
}
