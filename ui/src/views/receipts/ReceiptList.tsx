// The receipt list ("Einnahmen & Ausgaben"): all receipts of a year range
// with filters, sums per currency, search and paging.

import { useEffect, useMemo, useState } from "react";
import { onListFocus, takeListFocus, type ListFocus } from "./listRequests";
import { Button, PageHeader, SearchBox } from "../../components/Forms";
import { EmptyState, FilterSelect, ListRow, PagingBar, usePaging, YearPeriodFilter, type RowAction, type YearPeriod } from "../../components/Lists";
import { formatDate, formatMoney, formatMonthYear, todayIso } from "../../format/display";
import { t } from "../../i18n";
import { usePrivacy, useReadOnly, useShell } from "../../shell/context";
import { invoke, errorText } from "../../client/invoke";
import { openOriginal } from "./actions";
import { TAX_ATTENTION_LABELS } from "./Inbox";
import { cleanRequest, useDebounced, useReceiptPage, type ReceiptListItem } from "./listController";
import { categoryChoices, categoryName, PAYMENT_STATUSES, paymentStatusName, RECEIPT_STATUSES, receiptStatusName } from "../../lists/categories";

export interface ListFilters {
  kind: "Alle" | "income" | "expense";
  status: string;
  paymentStatus: string;
  category: string;
  currency: string;
  month: string;
  period: YearPeriod;
  taxAttention: boolean;
  taxAttentionYear: string | null;
  taxAttentionCalendarYear: boolean;
  /** Only these receipts, as another view asked. */
  ids: string[] | null;
}

export const initialFilters = (year: string): ListFilters => ({
  kind: "Alle", status: "Alle", paymentStatus: "Alle", category: "Alle", currency: "Alle", month: "Alle",
  period: { mode: "current", from: year, to: year }, taxAttention: false, taxAttentionYear: null, taxAttentionCalendarYear: false, ids: null,
});

const CLEARING_IDS: (keyof ListFilters)[] = ["status", "paymentStatus", "category", "currency", "month"];

/**
 * The filter setters' rules: a kind change drops a foreign category, a period change resets month and currency, the
 * other setters drop a chosen set of receipts, and switching tax attention drops that set, its period and the payment status.
 */
export function changeFilters(filters: ListFilters, patch: Partial<ListFilters>): ListFilters {
  const next = { ...filters, ...patch };
  if (patch.kind && next.category !== "Alle" && !categoryChoices(patch.kind === "Alle" ? "all" : patch.kind).includes(next.category)) next.category = "Alle";
  if (patch.period) {
    next.month = "Alle";
    next.currency = "Alle";
  }
  if (CLEARING_IDS.some((key) => key in patch)) next.ids = null;
  if ("taxAttention" in patch) {
    next.ids = null;
    next.taxAttentionYear = null;
    next.taxAttentionCalendarYear = false;
    next.paymentStatus = "Alle";
  }
  return next;
}

/** The filters a request of another view leaves: everything cleared, then its own part. */
export function focusedFilters(focus: ListFocus, currentYear: string): ListFilters {
  const cleared = initialFilters(currentYear);
  if ("ids" in focus) return { ...cleared, period: { mode: "all", from: currentYear, to: currentYear }, ids: focus.ids };
  const year = focus.taxAttentionYear.slice(0, 4);
  return { ...cleared, period: { mode: "all", from: year, to: year }, taxAttention: true, taxAttentionYear: focus.taxAttentionYear,
    taxAttentionCalendarYear: focus.calendarYear };
}

export function listRequest(filters: ListFilters, search: string, currentYear: string, page: number, pageSize: number) {
  const { period } = filters;
  const from = period.mode === "current" ? currentYear : period.mode === "all" ? undefined : period.from;
  const to = period.mode === "current" ? currentYear : period.mode === "all" ? undefined : period.to;
  return cleanRequest({
    search, includePayments: true, kind: filters.kind, status: filters.status, paymentStatus: filters.paymentStatus,
    category: filters.category, currency: filters.currency, month: filters.month, yearFrom: from, yearTo: to, page, pageSize,
    taxAttention: filters.taxAttention, taxAttentionYear: filters.taxAttentionYear ?? undefined,
    taxAttentionCalendarYear: filters.taxAttentionCalendarYear, ids: filters.ids ?? undefined,
  });
}

/** What the state column shows, and the small line below it. */
export function stateText(item: ReceiptListItem): { main: string; tooltip?: string; below: string[] } {
  const status = receiptStatusName;
  const payment = paymentStatusName;
  const attention = item.taxAttention ? TAX_ATTENTION_LABELS[item.taxAttention] : undefined;
  const paymentText = item.paymentStatus === "Bezahlt" && item.paymentDate
    ? t("receipts.list.paidOn", { date: formatDate(item.paymentDate) }) : payment(item.paymentStatus);
  const below: string[] = [];
  if (item.status !== "Abgelegt" || item.paymentStatus === "—") {
    if (item.paymentStatus !== "—") below.push(paymentText);
    if (attention) below.push(t(attention));
    return { main: status(item.status), below };
  }
  if (attention) {
    below.push(paymentText);
    return { main: t(attention), tooltip: t(`${attention}Hint`), below };
  }
  if (item.dueDate && !["Bezahlt", "Storniert"].includes(item.paymentStatus)) below.push(t("receipts.inbox.dayDue", { date: formatDate(item.dueDate) }));
  if (item.settledAdvance) below.push(t("receipts.list.advanceSettled"));
  return { main: paymentText, below };
}

export function ReceiptListView() {
  const shell = useShell();
  const privacy = usePrivacy();
  const readOnly = useReadOnly();
  const [opened] = useState(() => takeListFocus());
  const [filters, setFilters] = useState(() => (opened ? focusedFilters(opened, shell.currentYear) : initialFilters(shell.currentYear)));
  const [search, setSearch] = useState("");
  useEffect(() => onListFocus((focus) => {
    takeListFocus();
    setSearch("");
    setFilters(focusedFilters(focus, shell.currentYear));
  }), [shell.currentYear]);
  const changeSearch = (text: string) => {
    setSearch(text);
    setFilters((current) => (current.ids ? { ...current, ids: null } : current));
  };
  const [panelOpen, setPanelOpen] = useState(false);
  const debounced = useDebounced(search);
  const category = categoryName;
  const statusLabel = receiptStatusName;
  const paymentLabel = paymentStatusName;
  const resetKey = JSON.stringify(listRequest(filters, debounced, shell.currentYear, 0, 0));
  const paging = usePaging(resetKey);
  const request = useMemo(() => listRequest(filters, debounced, shell.currentYear, paging.page, paging.pageSize),
    [filters, debounced, shell.currentYear, paging.page, paging.pageSize]);
  const { page } = useReceiptPage(request, `${shell.dataVersion}\u0000${shell.today}`, (message) => shell.notify(message, { level: "error" }));
  const update = (patch: Partial<ListFilters>) => setFilters((current) => changeFilters(current, patch));
  const further = [filters.category, filters.paymentStatus, filters.status, filters.currency].filter((value) => value !== "Alle").length;
  const money = (amount: number, currency: string) => (privacy ? "••••" : formatMoney(amount, currency));
  const count = page.summaries.reduce((sum, s) => sum + s.incomeCount + s.expenseCount, 0);
  const summaries = page.summaries.length ? page.summaries
    : [{ currency: filters.currency !== "Alle" ? filters.currency : "EUR", income: 0, expenses: 0, balance: 0, incomeCount: 0, expenseCount: 0 }];

  const exportCsv = async () => {
    try {
      const saved = await invoke("export_csv", { fileName: `moraven-export-${todayIso()}.csv`, filter: { ...request, page: 0, pageSize: 1 } });
      if (saved) shell.notify(t("finance.exported"), { level: "success" });
    } catch (failure) {
      shell.notify(errorText(failure), { level: "error" });
    }
  };

  const row = (item: ReceiptListItem) => {
    const name = item.vendor.trim() || t("receipts.noPartner");
    const type = item.taxPayment ? (item.kind === "income" ? t("receipts.list.taxRefund") : t("receipts.list.taxPayment"))
      : item.asset ? t("receipts.list.asset") : "";
    const second = [type, item.cancelsReceiptId ? t("receipts.list.cancellation") : "", item.invoiceNumber, item.purpose ?? ""].filter(Boolean).join(" · ");
    const state = stateText(item);
    const sign = item.kind === "income" ? "+" : "−";
    const actions: RowAction[] = [{ label: item.status === "Abgelegt" ? t("receipts.open") : t("receipts.list.checkAndEdit"), onSelect: () => void shell.openReceipt(item.id) }];
    if (item.originalPath) actions.push({ label: t("receipts.editor.openOriginal"), onSelect: () => void openOriginal(item.id, shell.notify) });
    if (item.trashable && !readOnly) {
      actions.push({ label: t("invoices.moveToTrash"), danger: true, shortcut: "listDelete", onSelect: () => {
        void shell.deleteReceipt(item).then((deleted) => {
          if (deleted) shell.notify(t("receipts.workflow.trashed"), { level: "success", target: { kind: "view", view: "finance" } });
        });
      } });
    }
    return (
      <ListRow key={item.id} actions={actions} label={t("receipts.openLabel", { vendor: name })} className="receipt-list-row">
        <span className="col-date">{formatDate(item.invoiceDate)}</span>
        <button type="button" className="col-entry receipt-row-main" onClick={() => void shell.openReceipt(item.id)}>
          <span className="receipt-row-title">{name}</span>
          {second ? <span className="receipt-row-detail">{second}</span> : null}
        </button>
        <span className="col-category">{category(item.category)}</span>
        <span className="col-state" title={state.tooltip}>{state.main}{state.below.length ? <small>{state.below.join(" · ")}</small> : null}</span>
        <span className={`col-amount amount-${item.kind}`}>
          {privacy ? "••••" : `${sign}${formatMoney(Math.abs(item.grossAmount), item.currency)}`}
          {item.paymentAmountEur && item.currency !== "EUR" ? <small>{t("receipts.list.payment", { amount: money(item.paymentAmountEur, "EUR") })}</small> : null}
        </span>
      </ListRow>
    );
  };

  return (
    <section className="receipts-view finance-view">
      <PageHeader title={t("common.nav.finance")}
                  status={`${t("finance.transactionCount", { count })} · ${t("finance.status")}`}
                  actions={<Button onClick={() => void exportCsv()}>{t("finance.exportCsv")}</Button>} />
      {summaries.map((summary) => (
        <div key={summary.currency} className="summary-cards">
          {summaries.length > 1 ? <h2>{summary.currency}</h2> : null}
          <div className="summary-card"><span className="summary-card-label">{t("finance.income")}</span>
            <strong className="summary-card-amount">{money(summary.income, summary.currency)}</strong>
            <span className="summary-card-detail">{t("finance.transactionCount", { count: summary.incomeCount })}</span></div>
          <div className="summary-card"><span className="summary-card-label">{t("finance.expenses")}</span>
            <strong className="summary-card-amount">{money(summary.expenses, summary.currency)}</strong>
            <span className="summary-card-detail">{t("finance.transactionCount", { count: summary.expenseCount })}</span></div>
          <div className="summary-card"><span className="summary-card-label">{t("finance.balance")}</span>
            <strong className="summary-card-amount">{money(summary.balance, summary.currency)}</strong>
            <span className="summary-card-detail">{t("finance.filteredTotals")}</span></div>
        </div>
      ))}
      <details className="how-counted"><summary>{t("finance.howCounted")}</summary><p>{t("finance.summaryNote")}</p>
        {page.hasSettledAdvances ? <p>{t("finance.settledAdvancesNote")}</p> : null}</details>
      <div className="list-toolbar">
        <FilterSelect label={t("finance.kind")} value={filters.kind} values={["Alle", "income", "expense"] as const}
                      format={(value) => (value === "Alle" ? t("finance.all") : value === "income" ? t("finance.income") : t("finance.expenses"))}
                      onChange={(kind) => update({ kind })} />
        <YearPeriodFilter value={filters.period} years={page.years} currentYear={shell.currentYear} onChange={(period) => update({ period })} />
        <FilterSelect label={t("finance.month")} value={filters.month} values={["Alle", ...page.months]}
                      format={(value) => (value === "Alle" ? t("finance.allMonths") : formatMonthYear(value))} onChange={(month) => update({ month })} />
        <Button aria-expanded={panelOpen || further > 0} onClick={() => setPanelOpen(!(panelOpen || further > 0))}>
          {t("finance.filter")}{further ? ` (${further})` : ""}
        </Button>
        <SearchBox value={search} onChange={changeSearch} />
      </div>
      {filters.taxAttention || filters.ids ? (
        <div className="list-toolbar focus-filter" role="status">
          <span className="chip chip-caution">
            {filters.ids ? t("finance.selectedReceipts", { count: filters.ids.length })
              : t("finance.taxAttentionOf", { period: filters.taxAttentionYear ?? "" })}
          </span>
          <Button variant="quiet" onClick={() => update(filters.ids ? { ids: null } : { taxAttention: false })}>{t("finance.showAll")}</Button>
        </div>
      ) : null}
      {panelOpen || further > 0 ? (
        <div className="list-toolbar further-filters">
          <FilterSelect label={t("finance.category")} value={filters.category}
                        values={["Alle", ...categoryChoices(filters.kind === "Alle" ? "all" : filters.kind)]}
                        format={(value) => (value === "Alle" ? t("finance.all") : category(value))} onChange={(value) => update({ category: value })} />
          <FilterSelect label={t("finance.paymentStatus")} value={filters.paymentStatus} values={["Alle", ...PAYMENT_STATUSES]}
                        format={(value) => (value === "Alle" ? t("finance.all") : paymentLabel(value))} onChange={(value) => update({ paymentStatus: value })} />
          <FilterSelect label={t("finance.receiptStatus")} value={filters.status} values={["Alle", ...RECEIPT_STATUSES]}
                        format={(value) => (value === "Alle" ? t("finance.all") : statusLabel(value))} onChange={(value) => update({ status: value })} />
          {page.currencies.length > 1 || filters.currency !== "Alle" ? (
            <FilterSelect label={t("finance.currency")} value={filters.currency} values={["Alle", ...page.currencies]}
                          format={(value) => (value === "Alle" ? t("finance.all") : value)} onChange={(value) => update({ currency: value })} />
          ) : null}
          {further ? <Button variant="quiet" onClick={() => update({ category: "Alle", paymentStatus: "Alle", status: "Alle", currency: "Alle" })}>{t("finance.reset")}</Button> : null}
        </div>
      ) : null}
      <div className="receipt-table" role="table" aria-label={t("common.nav.finance")}>
        <div className="receipt-table-head" role="row">
          {["colDate", "colEntry", "colCategory", "colState", "colAmount"].map((key) => (
            <span key={key} role="columnheader">{t(`receipts.list.${key}`)}</span>
          ))}
        </div>
        {page.items.map(row)}
      </div>
      {!page.items.length ? (page.years.length
        ? <EmptyState title={debounced ? t("finance.noMatchesFor", { query: debounced }) : t("finance.noMatches")} text={t("finance.adjustFilters")} />
        : <EmptyState title={t("finance.noReceipts")} text={t("finance.emptyText")} />) : null}
      <PagingBar page={paging.page} pageSize={paging.pageSize} totalItems={page.totalItems} onPageChange={paging.setPage} onPageSizeChange={paging.setPageSize} />
    </section>
  );
}
