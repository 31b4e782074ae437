// The "Demnächst" list under the inbox.
import { useEffect, useMemo, useState } from "react";
import { invoke } from "../../client/invoke";
import { DEFAULT_REMINDER_PLAN, type ReminderPlan } from "../../documents/reminders";
import { formatDate, formatMoneyCents } from "../../format/display";
import { t } from "../../i18n";
import { usePrivacy, useShell } from "../../shell/context";
import { cleanRequest, useReceiptPage } from "./listController";
import { byDate, DUE_LIST_REQUEST, invoiceItems, plannedItems, UPCOMING_DAYS, upcomingItems, type UpcomingItem, type UpcomingSeries } from "./upcoming";


function invoicesRequest(deliveryState: "open" | "sent", lastYear: string) {
  return cleanRequest({ invoicesOnly: true, deliveryState, includePayments: true, yearFrom: lastYear, page: 0, pageSize: 1000, search: "" });
}

function detailOf(item: UpcomingItem): string {
  switch (item.kind) {
    case "instalment": return `${t("due.instalment")} · ${item.lender ?? ""}`;
    case "sent":
      if (item.sentDays === undefined) return t("due.upcoming.sent");
      return item.sentDays === 0 ? t("due.upcoming.sentToday") : t("due.upcoming.sentDaysAgo", { count: item.sentDays });
    case "reminder":
      return t("due.upcoming.reminder", { letter: item.stage === 1 ? t("invoices.reminder.paymentReminder") : t("invoices.reminder.dunningNumber", { number: (item.stage ?? 2) - 1 }) });
    default: return t(`due.${["unsent", "recurring", "contract"].includes(item.kind) ? `upcoming.${item.kind}` : item.kind}`);
  }
}

function chipOf(item: UpcomingItem, today: string): string {
  if (!item.date) return t("due.dueMissing");
  const date = formatDate(item.date);
  if (item.kind === "unsent") return t("due.upcoming.sendOn", { date });
  if (item.kind === "reminder") return t("due.upcoming.reminderFrom", { date });
  if (item.kind === "recurring") return t("due.upcoming.newInvoiceOn", { date });
  if (item.kind === "sent" && item.date === today) return t("due.dueToday");
  return t("due.dueOn", { date });
}

export function UpcomingList() {
  const shell = useShell();
  const privacy = usePrivacy();
  const [failed, setFailed] = useState(false);
  const [series, setSeries] = useState<UpcomingSeries[]>([]);
  const version = `${shell.dataVersion}\u0000${shell.today}`;
  const lastYear = String(Number(shell.today.slice(0, 4)) - 1);
  const { page, current } = useReceiptPage(DUE_LIST_REQUEST, version, () => setFailed(true));
  const unsent = useReceiptPage(useMemo(() => invoicesRequest("open", lastYear), [lastYear]), version, () => setFailed(true));
  const sent = useReceiptPage(useMemo(() => invoicesRequest("sent", lastYear), [lastYear]), version, () => setFailed(true));
  useEffect(() => {
    let live = true;
    invoke("recurring_series", {}).then((answer) => live && setSeries(answer as unknown as UpcomingSeries[]), () => live && setSeries([]));
    return () => {
      live = false;
    };
  }, [version]);
  const settings = shell.snapshot.settings;
  const plan = ((settings.invoiceProfile as { reminderPlan?: ReminderPlan } | null | undefined)?.reminderPlan) ?? DEFAULT_REMINDER_PLAN;
  const contracts = ((settings.accountingProfile ?? {}) as { contracts?: Parameters<typeof plannedItems>[1] }).contracts ?? [];
  const items = useMemo(() => byDate([
    ...invoiceItems(unsent.page.items, sent.page.items, plan, shell.today),
    ...upcomingItems(page.items, shell.today),
    ...plannedItems(series, contracts, shell.today),
  ]), [unsent.page.items, sent.page.items, page.items, series, contracts, plan, shell.today]);
  if (!current) return null;
  return (
    <section className="upcoming-list" aria-labelledby="upcoming-title">
      <h2 id="upcoming-title" className="inbox-group-heading">{t("due.upcoming.title")}
        <span className="group-count">{t("due.upcoming.days", { count: UPCOMING_DAYS })}</span></h2>
      {failed ? <p role="alert">{t("due.upcoming.loadFailed")}</p> : null}
      {items.length === 0 ? <p className="field-hint">{t("due.upcoming.none", { count: UPCOMING_DAYS })}</p> : items.map((item) => (
        <button key={`${item.kind}-${item.id}`} type="button" className="list-row upcoming-row"
                onClick={() => (item.receiptId ? void shell.openReceipt(item.receiptId) : shell.navigate("recurring"))}>
          <span className="receipt-row-main">
            <span className="receipt-row-title">{item.name || t("receipts.noPartner")}</span>
            <span className="receipt-row-detail">{detailOf(item)}</span>
          </span>
          <span className="chip chip-open">{chipOf(item, shell.today)}</span>
          <span className="receipt-row-amount">{privacy ? "••••" : `${item.income ? "+" : "−"}${formatMoneyCents(item.amountCents, item.currency)}`}</span>
        </button>
      ))}
    </section>
  );
}
