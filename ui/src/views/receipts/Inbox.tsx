// The inbox: every receipt with an open task, grouped by urgency, with the
// import area for new receipts.

import { useMemo, useState } from "react";
import { Button, ChoiceGroup, PageHeader, SearchBox } from "../../components/Forms";
import { EmptyState, ListRow, PagingBar, usePaging, type RowAction } from "../../components/Lists";
import { formatDate, formatMoneyCents } from "../../format/display";
import { currentLocale, t } from "../../i18n";
import { usePrivacy, useReadOnly, useShell } from "../../shell/context";
import { openOriginal } from "./actions";
import { markAllSent, markSent } from "../email/markSent";
import { openPayments } from "../payments/PaymentDialog";
import { cleanRequest, useDebounced, useReceiptPage, type ReceiptListItem, type ReceiptTask } from "./listController";
import { ImportArea } from "./ImportArea";
import { UpcomingList } from "./Upcoming";
import { useReceiptWorkflow } from "./WorkflowHost";
import { NextStepsCard } from "../onboarding/NextSteps";
import { useBankInboxRows } from "../bank/inboxTasks";
import { usePackageHintRows } from "../export/packageHint";
import { usePlanningHintRows } from "../planning/inboxHints";
import { DeadlineRow, NextDeadlineCard, useDueDeadlines } from "./deadlineRows";

export const INBOX_FILTERS: Record<string, string[] | null> = {
  all: null,
  payments: ["payment-conflict", "bill-due", "instalment", "refund", "overdue"],
  tax: ["tax-attention"],
  dispatch: ["unsent"],
  review: ["review"],
};
const FILTER_LABELS: Record<string, string> = {
  all: "receipts.inbox.filterAll", payments: "receipts.inbox.filterPayments", tax: "receipts.inbox.filterTax",
  dispatch: "receipts.inbox.filterDispatch", review: "receipts.inbox.filterReview",
};

export type InboxGroup = "clarify" | "overdue" | "next" | "new";
export const GROUP_ORDER: InboxGroup[] = ["clarify", "overdue", "next", "new"];
const GROUP_LABELS: Record<InboxGroup, string> = {
  clarify: "receipts.inbox.groupClarify", overdue: "receipts.inbox.overdue", next: "receipts.inbox.groupNext", new: "receipts.inbox.groupNew",
};

export function groupOf(task: ReceiptTask | undefined): InboxGroup {
  if (!task) return "new";
  if (task.kind === "payment-conflict" || task.kind === "refund") return "clarify";
  if (task.overdue) return "overdue";
  return task.kind === "review" ? "new" : "next";
}

/** The tasks whose action records or settles payments in the payment dialog. */
export const PAYMENT_TASKS = new Set(["payment-conflict", "bill-due", "refund"]);

export const TASKS: Record<string, { label: string; tone: string; day: string; action: string }> = {
  "payment-conflict": { label: "receipts.inbox.paymentConflict", tone: "urgent", day: "receipts.inbox.dayOf", action: "receipts.inbox.resolvePayments" },
  "bill-due": { label: "receipts.inbox.dueToday", tone: "due", day: "receipts.inbox.dayDue", action: "receipts.inbox.enterPayment" },
  instalment: { label: "receipts.inbox.rateDue", tone: "due", day: "receipts.inbox.dayDue", action: "receipts.inbox.enterRate" },
  refund: { label: "receipts.inbox.refundOpen", tone: "due", day: "receipts.inbox.dayOf", action: "receipts.inbox.enterRefund" },
  overdue: { label: "receipts.inbox.overdue", tone: "urgent", day: "receipts.inbox.dayDue", action: "receipts.inbox.reminder" },
  "tax-attention": { label: "receipts.inbox.taxOpen", tone: "due", day: "receipts.inbox.dayPayment", action: "receipts.inbox.resolveTax" },
  unsent: { label: "receipts.inbox.unsent", tone: "open", day: "receipts.inbox.dayOf", action: "receipts.inbox.send" },
  review: { label: "receipts.inbox.toReview", tone: "open", day: "receipts.inbox.dayOf", action: "receipts.inbox.review" },
};
export const TAX_ATTENTION_LABELS: Record<string, string> = {
  "unassigned-tax-case": "receipts.taxAttention.unassigned",
  "foreign-currency-tax-review": "receipts.taxAttention.foreignCurrency",
  "missing-eur-vat": "receipts.taxAttention.eurVat",
};

const dayDiff = (from: string, to: string) => Math.round((Date.parse(to) - Date.parse(from)) / 86_400_000);

/** The chip of a task: its text and tone. */
export function taskChip(task: ReceiptTask, item: Pick<ReceiptListItem, "instalment" | "taxAttention">, today: string): { text: string; tone: string } {
  const kind = TASKS[task.kind] ?? TASKS.review!;
  if (task.kind === "instalment" && task.overdue) return { text: t("receipts.inbox.ratesOverdue", { count: item.instalment?.overdueCount ?? 1 }), tone: "urgent" };
  if (task.overdue && task.date < today) return { text: t("receipts.inbox.overdueDays", { count: dayDiff(task.date, today) }), tone: "urgent" };
  if (task.date > today && (task.kind === "bill-due" || task.kind === "instalment")) {
    const days = dayDiff(today, task.date);
    return days === 0 ? { text: t("receipts.inbox.dueToday"), tone: "due" } : { text: t("due.dueInDays", { count: days }), tone: "open" };
  }
  if (task.date > today && task.kind === "unsent") return { text: t("due.upcoming.sendOn", { date: formatDate(task.date) }), tone: "open" };
  if (task.kind === "tax-attention" && item.taxAttention && TAX_ATTENTION_LABELS[item.taxAttention]) {
    return { text: t(TAX_ATTENTION_LABELS[item.taxAttention]!), tone: kind.tone };
  }
  return { text: t(kind.label), tone: kind.tone };
}

function longToday(today: string): string {
  const date = new Date(`${today}T12:00:00`);
  return new Intl.DateTimeFormat(currentLocale(), { weekday: "long", day: "numeric", month: "long" }).format(date);
}

/**
 * The line under the inbox title: today, the open tasks and how many of them are overdue (none
 * of the counts in privacy mode). The due tax deadlines are tasks as well, so the overdue ones
 * are part of the count they are said to be "of".
 */
export function inboxStatus(today: string, counts: { receiptTasks: number; deadlines: number; overdue: number } | null): string {
  const parts = [longToday(today)];
  if (counts) parts.push(t("receipts.inbox.taskCount", { count: counts.receiptTasks + counts.deadlines }));
  if (counts?.overdue) parts.push(t("receipts.inbox.overdueOf", { count: counts.overdue }));
  return parts.join(", ");
}

export function InboxView() {
  const shell = useShell();
  const privacy = usePrivacy();
  const readOnly = useReadOnly();
  const { running } = useReceiptWorkflow();
  const [filter, setFilter] = useState("all");
  const [search, setSearch] = useState("");
  const debounced = useDebounced(search);
  const paging = usePaging(`${debounced}\u0000${filter}`);
  const notifyError = (message: string) => shell.notify(message, { level: "error" });
  const request = useMemo(() => cleanRequest({
    inbox: true, taskKinds: INBOX_FILTERS[filter] ?? undefined, search: debounced, page: paging.page, pageSize: paging.pageSize,
  }), [filter, debounced, paging.page, paging.pageSize]);
  const counts = useMemo(() => cleanRequest({
    inbox: true, page: 0, pageSize: 1, search: "",
    countTasks: [INBOX_FILTERS.payments, INBOX_FILTERS.tax, INBOX_FILTERS.dispatch, INBOX_FILTERS.review],
  }), []);
  const { page } = useReceiptPage(request, `${shell.dataVersion}\u0000${shell.today}`, notifyError);
  const { page: countPage } = useReceiptPage(counts, `${shell.dataVersion}\u0000${shell.today}`, () => {});
  const summary = countPage.inbox ?? null;
  const hasReceipts = (shell.snapshot.receiptCount ?? countPage.totalItems + page.totalItems) > 0 || page.items.length > 0;

  // Hint rows of the other areas stand at the top of "clarify", on the first page of everything.
  const hinted = filter === "all" && !debounced && paging.page === 0;
  const planning = usePlanningHintRows(hinted);
  const conflicts = shell.snapshot.sync?.conflicts ?? 0;
  const syncRows = hinted && conflicts > 0 ? [(
    <ListRow key="sync" actions={[]} label={t("receipts.inbox.syncConflicts", { count: conflicts })} className="receipt-row inbox-hint-row">
      <span className="receipt-row-main">
        <span className="receipt-row-title">{t("receipts.inbox.syncConflicts", { count: conflicts })}</span>
        <span className="receipt-row-detail">{t("receipts.inbox.syncConflictsHint")}</span>
      </span>
      <span className="inbox-hint-actions">
        <Button onClick={() => shell.navigate("settings", "storage")}>{t("receipts.inbox.checkConflicts")}</Button>
      </span>
    </ListRow>
  )] : [];
  const hints = [...syncRows, ...planning.invoices, ...planning.contracts, ...usePackageHintRows(hinted), ...planning.missing, ...useBankInboxRows(hinted)];
  const deadlines = useDueDeadlines();
  const shownDeadlines = hinted ? deadlines.due : [];
  const deadlinesOf = (group: InboxGroup) => shownDeadlines.filter((deadline) =>
    group === "overdue" ? deadline.date < shell.today : group === "next" && deadline.date >= shell.today);
  const overdueDeadlines = deadlines.due.filter((deadline) => deadline.date < shell.today).length;
  const groups = useMemo(() => {
    const grouped = new Map<InboxGroup, ReceiptListItem[]>();
    for (const item of page.items) {
      const group = groupOf(item.tasks[0]);
      grouped.set(group, [...(grouped.get(group) ?? []), item]);
    }
    const extra = (group: InboxGroup) => (group === "clarify" ? hints.length : deadlinesOf(group).length);
    return GROUP_ORDER.filter((group) => grouped.has(group) || extra(group) > 0)
      .map((group) => ({ group, items: grouped.get(group) ?? [], extra: extra(group) }));
  }, [page.items, hints.length, shownDeadlines, shell.today]); // eslint-disable-line react-hooks/exhaustive-deps

  const status = inboxStatus(shell.today, privacy ? null : {
    receiptTasks: countPage.totalItems, deadlines: deadlines.due.length, overdue: (summary?.overdue ?? 0) + overdueDeadlines,
  });

  const filterChoices = Object.keys(INBOX_FILTERS).map((value, index) => {
    const count = value === "all" ? countPage.totalItems : summary?.tasks[index - 1];
    return { value, label: t(FILTER_LABELS[value]!), count: !privacy && !debounced && count ? count : undefined };
  });

  const row = (item: ReceiptListItem) => {
    const task = item.tasks[0];
    const kind = TASKS[task?.kind ?? "review"] ?? TASKS.review!;
    const name = item.vendor.trim() || t("receipts.noPartner");
    const chip = task ? taskChip(task, item, shell.today) : { text: t("receipts.inbox.toReview"), tone: "open" };
    const detail = [item.instalment && task?.kind === "instalment"
      ? t("receipts.inbox.rateOf", { number: item.instalment.number, total: item.instalment.count }) : item.invoiceNumber,
    task ? t(kind.day, { date: formatDate(task.date) }) : ""].filter(Boolean).join(" · ");
    const amount = task?.amountCents ?? Math.round(item.grossAmount * 100);
    const open = () => void shell.openReceipt(item.id);
    const act = task && PAYMENT_TASKS.has(task.kind) ? () => openPayments(item.id)
      : task?.kind === "instalment" ? () => openPayments(item.id, { rateForm: true }) : open;
    const actions: RowAction[] = [{ label: t("receipts.open"), onSelect: open }];
    if (!readOnly && item.tasks.some((each) => each.kind === "unsent")) {
      actions.push({ label: t("receipts.inbox.markSent"), onSelect: () => void markSent(shell, item.id) });
    }
    if (item.originalPath) actions.push({ label: t("receipts.editor.openOriginal"), onSelect: () => void openOriginal(item.id, shell.notify) });
    if (item.trashable && !readOnly) {
      actions.push({ label: t("invoices.moveToTrash"), danger: true, shortcut: "listDelete", onSelect: () => {
        void shell.deleteReceipt(item).then((deleted) => {
          if (deleted) shell.notify(t("receipts.workflow.trashed"), { level: "success", target: { kind: "view", view: "inbox" } });
        });
      } });
    }
    const label = [item.status === "Abgelegt" ? t("receipts.openLabel", { vendor: name }) : t("receipts.checkLabel", { vendor: name }),
      ...item.tasks.map((each) => taskChip(each, item, shell.today).text),
      privacy ? "" : t("receipts.amountLabel", { amount: formatMoneyCents(amount, item.currency) })].filter(Boolean).join(", ");
    return (
      <ListRow key={item.id} actions={actions} label={label} className="receipt-row">
        <button type="button" className="receipt-row-main" onClick={open}>
          <span className="receipt-row-title">{name}</span>
          <span className="receipt-row-detail">{detail}</span>
        </button>
        <span className={`chip chip-${chip.tone}`}>{chip.text}</span>
        <span className="receipt-row-amount">{privacy ? "••••" : formatMoneyCents(amount, item.currency)}</span>
        {!readOnly && task ? (
          <Button aria-label={t("receipts.inbox.actionFor", { action: t(kind.action, { letter: "" }), name })} onClick={act}>
            {t(kind.action, { letter: "" })}
          </Button>
        ) : null}
      </ListRow>
    );
  };

  let empty: { title: string; text: string } | null = null;
  if (!groups.length) {
    if (debounced) empty = { title: t("receipts.inbox.noMatches", { query: debounced }), text: t("receipts.inbox.adjustSearch") };
    else if (filter !== "all") empty = { title: t("receipts.inbox.nothingHere"), text: t("receipts.inbox.otherTasks") };
    else if (!hasReceipts) empty = { title: t("receipts.inbox.emptyTitle"), text: t("receipts.inbox.emptyHint") };
    else empty = { title: t("receipts.inbox.allDone"), text: t("receipts.inbox.allDoneHint") };
  }
  const allOnPage = page.totalItems <= paging.pageSize;
  const totals = (key: "toCollect" | "toPay") => {
    const value = summary?.[key];
    if (!value) return { amount: "–", detail: "" };
    const parts = [value.count ? t("receipts.inbox.receiptCount", { count: value.count }) : "",
      value.overdue ? t("receipts.inbox.overdueCount", { count: value.overdue }) : "",
      value.foreign ? t("receipts.inbox.foreignCount", { count: value.foreign }) : ""].filter(Boolean);
    return { amount: privacy ? "••••" : formatMoneyCents(value.cents, "EUR"), detail: parts.length ? parts.join(" · ") : t("receipts.inbox.nothingOpen") };
  };

  return (
    <section className="receipts-view inbox-view">
      <PageHeader title={t("common.nav.inbox")} status={status} />
      <NextStepsCard />
      {hasReceipts ? (
        <div className="summary-cards">
          {(["toCollect", "toPay"] as const).map((key) => (
            <div key={key} className="summary-card">
              <span className="summary-card-label">{t(key === "toCollect" ? "receipts.inbox.toCollect" : "receipts.inbox.toPay")}</span>
              <strong className="summary-card-amount">{totals(key).amount}</strong>
              <span className="summary-card-detail">{totals(key).detail}</span>
            </div>
          ))}
          {deadlines.next ? <NextDeadlineCard deadline={deadlines.next} /> : null}
        </div>
      ) : null}
      {!readOnly ? <ImportArea large={!hasReceipts} /> : null}
      <div className="list-toolbar">
        <ChoiceGroup variant="filter" label={t("receipts.inbox.filterLabel")} value={filter} choices={filterChoices} onChange={setFilter} />
        {filter === "dispatch" && page.items.length > 0 && !readOnly
          ? <Button onClick={() => void markAllSent(shell, debounced)}>{t("receipts.inbox.markAllSent")}</Button> : null}
        <SearchBox value={search} onChange={setSearch} />
      </div>
      {groups.map(({ group, items, extra }) => (
        <div key={group} className={`inbox-group inbox-group-${group}`}>
          <h2 className="inbox-group-heading">{t(GROUP_LABELS[group])}
            {!privacy && allOnPage ? <span className="group-count">{items.length + extra}</span> : null}</h2>
          {group === "clarify" ? hints : deadlinesOf(group).map((deadline) => <DeadlineRow key={deadline.key} deadline={deadline} />)}
          {items.map(row)}
        </div>
      ))}
      {empty ? <EmptyState title={empty.title} text={empty.text} /> : null}
      <PagingBar page={paging.page} pageSize={paging.pageSize} totalItems={page.totalItems} disabled={running}
                 onPageChange={paging.setPage} onPageSizeChange={paging.setPageSize} />
      {filter === "all" && !debounced && hasReceipts ? <UpcomingList /> : null}
    </section>
  );
}
