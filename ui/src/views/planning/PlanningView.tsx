// "Planung": what comes in and goes out regularly. The next thirty days of
// every source, the monthly or yearly figures, planned invoices, invoice
// series, contracts, financings and the recurring costs the program found.

import { useState, type ReactNode } from "react";
import type { Rec } from "../../client/commands";
import { errorText, invoke } from "../../client/invoke";
import { ConfirmDialog } from "../../components/Dialog";
import { Button, ChoiceGroup, PageHeader, Private, SearchBox } from "../../components/Forms";
import { EmptyState } from "../../components/Lists";
import { formatDate, formatMoney } from "../../format/display";
import { t } from "../../i18n";
import { usePrivacy, useReadOnly, useShell } from "../../shell/context";
import { useDebounced } from "../receipts/listController";
import { InvoiceEditor, openStored, type Editing } from "../sales/InvoiceEditor";
import { removeDraft } from "../sales/workflow";
import type { Receipt } from "../receipts/model";
import { ContractEditor } from "./ContractEditor";
import { HandInDialog } from "./HandInDialog";
import { SeriesDialog } from "./SeriesDialog";
import { SeriesRows } from "./SeriesRows";
import { dueDraftEditing, seriesDraft, setSeriesActive } from "./series";
import { dueDrafts } from "../sales/recurringDue";
import { periodText } from "./periodText";
import { useContracts } from "./useContracts";
import { usePlanningData } from "./usePlanningData";
import {
  contractDue, costSums, defaultFiguresPeriod, firstThree, matchesSearch, newContract, planningFigures,
  upcomingOccurrences, type Contract, type FiguresPeriod, type InvoiceSeries, type Occurrence, type PlanningFilter, type RecurringCost,
} from "./planning";
import "./planning.css";

const PERIOD_KEY = "moraven.recurring-figures-period.v1";

function storedPeriod(): string | null {
  try {
    return localStorage.getItem(PERIOD_KEY);
  } catch {
    return null;
  }
}

const SOURCE_LABEL: Record<Occurrence["source"], string> = {
  series: "due.overview.sourceSeries", contract: "due.overview.sourceContract", cost: "due.overview.sourceCost",
  planned: "due.overview.sourcePlanned", rate: "due.overview.sourceRate",
};

function Section({ id, title, children }: { id: string; title: string; children: ReactNode }) {
  return (
    <section className="planning-section" aria-labelledby={id}>
      <h2 id={id}>{title}</h2>
      {children}
    </section>
  );
}

export function PlanningView() {
  const shell = useShell();
  const readOnly = useReadOnly();
  const privacy = usePrivacy();
  const { today } = shell;
  const data = usePlanningData(`${shell.dataVersion}|${today}`);
  const { profile, contracts, save: saveContracts, book, booking } = useContracts();
  const smallBusiness = profile.taxModel === "small-business";

  const [filter, setFilter] = useState<PlanningFilter>("all");
  const [search, setSearch] = useState("");
  const needle = useDebounced(search);
  const [chosenPeriod, setChosenPeriod] = useState<string | null>(storedPeriod);
  const [editingContract, setEditingContract] = useState<{ contract: Contract; existing: Contract | null } | null>(null);
  const [removing, setRemoving] = useState<Contract | null>(null);
  const [handIn, setHandIn] = useState<string | null>(null);
  const [invoice, setInvoice] = useState<Editing | null>(null);
  const [newSeries, setNewSeries] = useState(false);
  const [trashDraft, setTrashDraft] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [showCancelled, setShowCancelled] = useState(false);
  const notifyError = (message: string) => shell.notify(message, { level: "error" });

  const planning = {
    series: data.series.items, contracts, costs: data.costs.items, planned: data.planned.items, financings: data.financings.items,
  };
  const upcoming = upcomingOccurrences(planning, today);
  const period = defaultFiguresPeriod(chosenPeriod, planning);
  const figures = planningFigures(planning, upcoming, period, today);
  const choosePeriod = (value: FiguresPeriod) => {
    setChosenPeriod(value);
    try {
      localStorage.setItem(PERIOD_KEY, value);
    } catch {
      // the choice then lasts only while the view is open
    }
  };

  const incomeShown = filter !== "costs";
  const costsShown = filter !== "income";
  const shown = (income: boolean) => (income ? incomeShown : costsShown);
  const money = (amount: number, currency = "EUR") => <Private hidden={privacy}>{formatMoney(amount, currency)}</Private>;
  const signed = (amount: number, currency: string) => (
    <Private hidden={privacy}>{`${amount >= 0 ? "+" : "−"}${formatMoney(Math.abs(amount), currency)}`}</Private>
  );

  const storeContract = async (saved: Contract) => {
    setBusy(true);
    const exists = contracts.some((c) => c.id === saved.id);
    if (await saveContracts(exists ? contracts.map((c) => (c.id === saved.id ? saved : c)) : [...contracts, saved])) setEditingContract(null);
    setBusy(false);
  };
  const removeContract = async (contract: Contract) => {
    setRemoving(null);
    setBusy(true);
    if (await saveContracts(contracts.filter((c) => c.id !== contract.id))) setEditingContract(null);
    setBusy(false);
  };

  const openInvoice = async (id: string) => {
    const opened = await openStored(id, notifyError);
    if (opened) setInvoice(opened);
  };
  const dueSeries = new Map(dueDrafts(data.attention.items, today).filter((due) => due.seriesId).map((due) => [due.seriesId!, due]));
  const writeSeriesInvoice = async (series: InvoiceSeries) => {
    const due = dueSeries.get(series.seriesId);
    const editing = due ? await dueDraftEditing(due, shell.snapshot.settings as Rec, notifyError) : null;
    if (editing) setInvoice(editing);
  };
  const toggleSeries = async (series: InvoiceSeries) => {
    setBusy(true);
    try {
      await setSeriesActive(series, !series.active);
      await shell.reload();
      data.reloadSeries();
    } catch (failure) {
      notifyError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  const toggleCancelled = async (cost: RecurringCost) => {
    try {
      await shell.apply(invoke("set_recurring_cost_cancelled", { receiptId: cost.lastReceiptId, cancelled: !cost.cancelled }));
      data.reloadCosts();
    } catch (failure) {
      notifyError(errorText(failure));
    }
  };
  const deleteDraft = async (id: string) => {
    setTrashDraft(null);
    try {
      await removeDraft({ id, versionEventId: data.planned.items.find((p) => p.receiptId === id)?.version ?? null } as Receipt);
      shell.notify(t("invoices.workflow.draftDeleted"), { level: "success" });
      await shell.reload();
    } catch (failure) {
      notifyError(t("invoices.workflow.draftDeleteFailed", { error: errorText(failure) }));
    }
  };

  const upcomingShown = upcoming.filter((item) => shown(item.amount >= 0) && matchesSearch(needle, item.name));
  const planned = data.planned.items.filter((item) => matchesSearch(needle, item.name));
  const series = data.series.items.filter((item) => matchesSearch(needle, item.customer, item.service));
  const incomeContracts = contracts.filter((c) => c.kind === "income" && matchesSearch(needle, c.vendor));
  const expenseContracts = contracts.filter((c) => c.kind !== "income" && matchesSearch(needle, c.vendor))
    .sort((a, b) => a.nextDate.localeCompare(b.nextDate));
  const financings = data.financings.items.filter((item) => shown(item.income) && matchesSearch(needle, item.lender));
  const costs = data.costs.items.filter((cost) => matchesSearch(needle, cost.vendor, cost.purpose));
  const openCosts = costs.filter((cost) => !cost.cancelled);
  const cancelledCosts = costs.filter((cost) => cost.cancelled);
  const seriesDue = (s: InvoiceSeries) => dueSeries.has(s.seriesId);
  const figureKey = (base: string) => `due.overview.${base}${period === "year" ? "Year" : ""}`;

  const occurrenceAction = (item: Occurrence) => {
    if (readOnly || !item.isNext) return null;
    if (item.source === "series") {
      const found = data.series.items.find((s) => s.seriesId === item.ref);
      return found && seriesDue(found) ? <Button onClick={() => void writeSeriesInvoice(found)}>{t("due.overview.writeInvoice")}</Button> : null;
    }
    if (item.source === "contract") {
      const found = contracts.find((c) => c.id === item.ref);
      return found && contractDue(found, today)
        ? <Button disabled={booking !== null} onClick={() => void book(found)}>{t("due.contracts.book")}</Button> : null;
    }
    return null;
  };

  const contractRow = (contract: Contract) => (
    <li key={contract.id} className="planning-row">
      <span className="planning-row-name">{contract.vendor}<small>{t(`common.rhythm.${contract.rhythm}`)}
        {contract.until ? ` · ${t("due.contracts.untilDate", { date: formatDate(contract.until) })}` : ""}</small></span>
      <span className={contractDue(contract, today) ? "chip chip-due" : "chip"}>{t("due.dueOn", { date: formatDate(contract.nextDate) })}</span>
      <span className="planning-row-amount">{money(contract.grossAmount)}</span>
      <span className="planning-row-actions">
        {!readOnly && contractDue(contract, today)
          ? <Button variant="primary" disabled={booking !== null} onClick={() => void book(contract)}>{t("due.contracts.book")}</Button> : null}
        {readOnly ? null : <Button onClick={() => setEditingContract({ contract, existing: contract })}>{t("due.contracts.edit")}</Button>}
      </span>
    </li>
  );

  const costRow = (cost: RecurringCost) => {
    const missing = cost.cancelled ? [] : cost.missing;
    const { shown: listed, more } = firstThree(missing.map((m) => periodText(m.date, cost.rhythm)));
    const rhythm = cost.rhythm === "weekly" ? t("due.costs.weekly") : t(`common.rhythm.${cost.rhythm}`);
    return (
      <li key={cost.lastReceiptId} className="planning-row">
        <button type="button" className="planning-row-name planning-row-link"
                onClick={() => (readOnly ? void shell.openReceipt(cost.lastReceiptId) : setHandIn(cost.lastReceiptId))}>
          {cost.vendor}<small>{[cost.purpose, rhythm].filter(Boolean).join(" · ")}
            {listed.length > 0 ? ` · ${listed.join(", ")}${more > 0 ? ` ${t("due.costs.andMore", { count: more })}` : ""}` : ""}</small>
        </button>
        {missing.length > 0 ? <span className="chip chip-urgent">{t("due.costs.missing")}</span>
          : <span className="chip">{cost.nextDate ? t("due.dueOn", { date: formatDate(cost.nextDate) }) : formatDate(cost.lastDate)}</span>}
        <span className="planning-row-amount">{money(cost.grossAmount, cost.currency)}</span>
        <span className="planning-row-actions">
          <Button onClick={() => void shell.openReceipt(cost.lastReceiptId)}>{t("due.costs.openLastInvoice")}</Button>
          {readOnly ? null : (
            <Button onClick={() => void toggleCancelled(cost)}>{t(cost.cancelled ? "due.costs.uncancel" : "due.costs.markCancelled")}</Button>
          )}
        </span>
      </li>
    );
  };

  const sums = costSums(data.costs.items, period);
  const handInCost = handIn ? data.costs.items.find((cost) => cost.lastReceiptId === handIn) : undefined;
  return (
    <section className="planning-view">
      <PageHeader title={t("common.nav.recurring")}
                  status={figures.foreign ? t("due.overview.note") : undefined}
                  actions={readOnly ? null : (
                    <>
                      <Button onClick={() => setNewSeries(true)}>{t("finance.series.new")}</Button>
                      <Button variant="primary" onClick={() => setEditingContract({ contract: newContract(today, false, smallBusiness), existing: null })}>
                        {t("due.contracts.new")}
                      </Button>
                    </>
                  )} />
      <div className="summary-cards" aria-label={t("due.overview.figures")}>
        {(["income", "costs", "balance"] as const).map((key) => (
          <div key={key} className="summary-card">
            <span className="summary-card-label">{t(figureKey(key))}</span>
            <strong className="summary-card-amount">{key === "balance" ? signed(figures.balance, "EUR") : money(figures[key])}</strong>
          </div>
        ))}
        <div className="summary-card">
          <span className="summary-card-label">{t("due.overview.ahead")}</span>
          <strong className="summary-card-amount">{signed(figures.ahead, "EUR")}</strong>
        </div>
      </div>
      <div className="list-toolbar">
        <ChoiceGroup label={t("due.overview.period")} value={period} onChange={choosePeriod}
                     choices={[{ value: "month", label: t("due.overview.month") }, { value: "year", label: t("due.overview.year") }]} />
        <ChoiceGroup label={t("due.overview.filter")} value={filter} onChange={setFilter}
                     choices={[{ value: "all", label: t("due.overview.filterAll") }, { value: "income", label: t("due.overview.filterIncome") },
                       { value: "costs", label: t("due.overview.filterCosts") }]} />
        <SearchBox value={search} onChange={setSearch} label={t("due.overview.search")} />
      </div>

      <Section id="planning-next" title={t("due.overview.next")}>
        <p className="field-hint">{upcomingShown.length > 0 ? t("due.overview.status", { count: upcomingShown.length })
          : t("due.upcoming.none", { count: 30 })}</p>
        <ul className="planning-rows">
          {upcomingShown.map((item) => (
            <li key={item.key} className="planning-row">
              <span className="planning-row-name">{item.name || t("invoices.drafts.noRecipient")}<small>{t(SOURCE_LABEL[item.source])}</small></span>
              <span className={item.date < today ? "chip chip-urgent" : "chip chip-open"}>
                {item.source === "planned" ? t("due.upcoming.sendOn", { date: formatDate(item.date) }) : t("due.dueOn", { date: formatDate(item.date) })}
              </span>
              <span className="planning-row-amount">{signed(item.amount, item.currency)}</span>
              <span className="planning-row-actions">{occurrenceAction(item)}</span>
            </li>
          ))}
        </ul>
      </Section>

      {incomeShown && planned.length > 0 ? (
        <Section id="planning-planned" title={t("due.overview.plannedTitle")}>
          <ul className="planning-rows">
            {planned.map((item) => (
              <li key={item.receiptId} className="planning-row">
                <span className="planning-row-name">{item.name || t("invoices.drafts.noRecipient")}
                  <small>{formatDate(item.date)}{item.recurring ? ` · ${t("invoices.planned.series")}` : ""}</small></span>
                <span className="chip chip-open">{t("invoices.planned.status")}</span>
                <span className="planning-row-amount">{money(item.amount, item.currency)}</span>
                <span className="planning-row-actions">
                  <Button onClick={() => void openInvoice(item.receiptId)}>{t("invoices.drafts.continue")}</Button>
                  {readOnly ? null : <Button onClick={() => setTrashDraft(item.receiptId)}>{t("invoices.planned.delete")}</Button>}
                </span>
              </li>
            ))}
          </ul>
        </Section>
      ) : null}

      {incomeShown ? (
        <Section id="planning-series" title={t("finance.series.title")}>
          {data.series.failed ? <p role="alert">{t("finance.series.loadFailed", { error: data.series.failed })}</p> : null}
          {series.length === 0 && !data.series.failed ? <p className="field-hint">{t("finance.series.none")}</p> : null}
          <SeriesRows series={series} readOnly={readOnly} busy={busy} hideAmounts={privacy} isDue={seriesDue}
                      onWrite={(item) => void writeSeriesInvoice(item)} onToggle={(item) => void toggleSeries(item)} />
        </Section>
      ) : null}

      {incomeShown && incomeContracts.length > 0 ? (
        <Section id="planning-income-contracts" title={t("due.contracts.incomeTitle")}>
          <ul className="planning-rows">{incomeContracts.map(contractRow)}</ul>
        </Section>
      ) : null}

      {costsShown && financings.length > 0 ? (
        <Section id="planning-financing" title={t("due.financing.title")}>
          <ul className="planning-rows">
            {financings.map((item) => (
              <li key={item.receiptId} className="planning-row">
                <button type="button" className="planning-row-name planning-row-link" onClick={() => void shell.openReceipt(item.receiptId)}>
                  {item.lender}<small>{t("due.instalment")} {money(item.amountCents / 100, item.currency)}</small>
                </button>
                <span className={item.dueDate < today ? "chip chip-urgent" : "chip"}>{t("due.dueOn", { date: formatDate(item.dueDate) })}</span>
                <span className="planning-row-amount">{t("due.financing.remaining", { amount: privacy ? "••••" : formatMoney(item.remainingCents / 100, item.currency) })}</span>
              </li>
            ))}
          </ul>
        </Section>
      ) : null}

      {costsShown ? (
        <Section id="planning-contracts" title={t("due.contracts.title")}>
          {expenseContracts.length === 0 ? <p className="field-hint">{t("due.contracts.none")}</p> : null}
          <ul className="planning-rows">{expenseContracts.map(contractRow)}</ul>
        </Section>
      ) : null}

      {costsShown ? (
        <Section id="planning-costs" title={t("due.costs.title")}>
          {sums.length > 0 ? (
            <p className="field-hint"><Private hidden={privacy}>{t(period === "year" ? "due.costs.yearly" : "due.costs.monthly",
              { amount: sums.map((sum) => formatMoney(sum.amount, sum.currency)).join(" + ") })}</Private></p>
          ) : null}
          {data.costs.failed ? <p role="alert">{t("due.costs.loadFailed")}</p> : null}
          {data.costs.loaded && !data.costs.failed && costs.length === 0 ? <EmptyState title={t("due.costs.none")} /> : null}
          <ul className="planning-rows">{openCosts.map(costRow)}</ul>
          {cancelledCosts.length > 0 ? (
            <details open={showCancelled} onToggle={(event) => setShowCancelled((event.target as HTMLDetailsElement).open)}>
              <summary>{t("due.costs.cancelledCount", { count: cancelledCosts.length })}</summary>
              <ul className="planning-rows">{cancelledCosts.map(costRow)}</ul>
            </details>
          ) : null}
          <p className="field-hint">{t("due.costs.note")}</p>
        </Section>
      ) : null}

      {editingContract ? (
        <ContractEditor contract={editingContract.contract} existing={editingContract.existing} smallBusiness={smallBusiness} busy={busy}
                        onSave={(saved) => void storeContract(saved)} onClose={() => setEditingContract(null)}
                        onRemove={editingContract.existing ? () => setRemoving(editingContract.existing) : null} />
      ) : null}
      {removing ? (
        <ConfirmDialog title={t("due.contracts.removeTitle")} description={t("due.contracts.removeDescription", { vendor: removing.vendor })}
                       confirmLabel={t("due.contracts.remove")} destructive onConfirm={() => void removeContract(removing)} onCancel={() => setRemoving(null)} />
      ) : null}
      {handInCost ? <HandInDialog cost={handInCost} onChanged={data.reloadCosts} onClose={() => setHandIn(null)} /> : null}
      {newSeries ? (
        <SeriesDialog today={today} onClose={() => setNewSeries(false)}
                      onStart={(date, interval) => {
                        setNewSeries(false);
                        setInvoice(seriesDraft(shell.snapshot.settings as Rec, date, interval));
                      }} />
      ) : null}
      {invoice ? <InvoiceEditor key={invoice.existing?.id ?? "new"} editing={invoice} onEditing={setInvoice} /> : null}
      {trashDraft ? (
        <ConfirmDialog title={t("invoices.planned.confirmTrash")} confirmLabel={t("invoices.moveToTrash")} destructive
                       description={t("invoices.drafts.trashDescription", {
                         recipient: planned.find((p) => p.receiptId === trashDraft)?.name || t("invoices.drafts.noRecipient"),
                         date: formatDate(planned.find((p) => p.receiptId === trashDraft)?.date ?? ""),
                       })}
                       onConfirm={() => void deleteDraft(trashDraft)} onCancel={() => setTrashDraft(null)} />
      ) : null}
    </section>
  );
}
