// The overview tab's tax calendar: the year's deadlines with their chips and
// next steps (the first six open ones unless all are asked for), hiding a
// deadline, and the tax notices recorded for the year.

import { useEffect, useRef, useState } from "react";
import { Button, Disclosure } from "../../components/Forms";
import { ListRow, type RowAction } from "../../components/Lists";
import { ConfirmDialog } from "../../components/Dialog";
import { errorText, invoke } from "../../client/invoke";
import { formatDate, formatMoneyCents, formatMonthYear, shortMonthName } from "../../format/display";
import { t } from "../../i18n";
import { receiptOpener, usePrivacy, useReadOnly, useShell, type ShellValue } from "../../shell/context";
import type { TaxPayment } from "../receipts/model";
import { newReceipt, setTaxPayment } from "../receipts/rules";
import { useHiddenHints } from "./hiddenHints";
import { NoticeDialog, type FetchedNotice } from "./NoticeDialog";
import { isDesktop, SendDialog } from "./elster";

export interface Deadline {
  key: string;
  kind: string;
  period: string;
  tax?: string | null;
  date: string;
  from: string;
  done: boolean;
  hidden: boolean;
  quarterly: boolean;
  cents?: number | null;
}

export interface RecordedNotice {
  eventId: string;
  assessment: { tax: string; year: number; dated: string; assessedCents: number; balanceCents?: number | null; document?: string | null };
}

export type DeadlinePlace = "vat" | "year" | "calendar";

export const placeOf = (kind: string): DeadlinePlace =>
  ["vat-return", "summary-report", "special-prepayment"].includes(kind) ? "vat"
    : ["euer", "vat-annual", "income-tax-return", "trade-tax-return"].includes(kind) ? "year" : "calendar";

const TAX_NAMES: Record<string, string> = {
  income: "due.deadline.taxIncome", trade: "due.deadline.taxTrade", "trade-measure": "due.deadline.taxTradeMeasure",
};
export const taxName = (tax: string | null | undefined) => t(TAX_NAMES[tax ?? ""] ?? "due.deadline.taxVat");

/** A period key as a year, a quarter with its year, or a month name with the year. */
export function periodName(period: string): string {
  const quarter = /^(\d{4})-Q([1-4])$/.exec(period);
  if (quarter) return t("due.deadline.quarter", { quarter: quarter[2]!, year: quarter[1]! });
  return /^\d{4}-\d{2}$/.test(period) ? formatMonthYear(period) : period;
}

const TITLES: Record<string, string> = {
  "vat-return": "due.deadline.vatReturn", "summary-report": "due.deadline.summaryReport", euer: "due.deadline.euer",
  "income-tax-return": "due.deadline.incomeTaxReturn", "vat-annual": "due.deadline.vatAnnual", "trade-tax-return": "due.deadline.tradeTaxReturn",
  "income-tax-prepayment": "due.deadline.incomeTaxPrepayment", "trade-tax-prepayment": "due.deadline.tradeTaxPrepayment",
  "assessment-payment": "due.deadline.assessmentPayment", "vat-annual-payment": "due.deadline.vatAnnualPayment",
};

export function deadlineTitle(deadline: Deadline): string {
  const period = periodName(deadline.period);
  if (deadline.kind === "special-prepayment") return t(deadline.quarterly ? "due.deadline.extensionQuarterly" : "due.deadline.extension", { period });
  if (deadline.kind === "objection") {
    const key = deadline.tax === "trade" ? "due.deadline.objectionMunicipality" : deadline.tax === "trade-measure" ? "due.deadline.objectionMeasure" : "due.deadline.objection";
    return t(key, { period, tax: taxName(deadline.tax) });
  }
  return t(TITLES[deadline.kind] ?? "due.deadline.vatReturn", { period, tax: taxName(deadline.tax) });
}

export const deadlineDateLine = (deadline: Deadline) =>
  t(deadline.kind === "objection" ? "due.deadline.objectionDate" : "due.deadline.date", { date: formatDate(deadline.date) });

const dayNumber = (iso: string) => Date.UTC(Number(iso.slice(0, 4)), Number(iso.slice(5, 7)) - 1, Number(iso.slice(8, 10))) / 86_400_000;

/** The chip of a calendar row: done, hidden, overdue, due in days, or none (never a date chip for an objection). */
export function calendarChip(deadline: Deadline, today: string): { text: string; tone: string } | null {
  if (deadline.done) return { text: t("reports.calendar.done"), tone: "done" };
  if (deadline.hidden) return { text: t("reports.calendar.hidden"), tone: "quiet" };
  if (deadline.kind === "objection") return null;
  const days = dayNumber(deadline.date) - dayNumber(today);
  if (days < 0) return { text: t("receipts.inbox.overdueDays", { count: -days }), tone: "urgent" };
  if (deadline.from <= today) return days > 0 ? { text: t("due.dueInDays", { count: days }), tone: "due" } : { text: t("receipts.inbox.dueToday"), tone: "due" };
  return null;
}

/** The deadlines a calendar lists: the first six open ones, or all. */
export function listedDeadlines(deadlines: Deadline[], all: boolean): { listed: Deadline[]; toggle: boolean; open: number } {
  const open = deadlines.filter((deadline) => !deadline.done && !deadline.hidden);
  return { listed: all ? deadlines : open.slice(0, 6), toggle: deadlines.length > Math.min(open.length, 6), open: open.length };
}

/** The next step of a deadline: none when done; open its tab for a return; enter the payment otherwise (not for an objection or read-only books). */
export function stepOf(deadline: Deadline, readOnly: boolean): { label: string; opens: "vat" | "year" | "payment" } | null {
  if (deadline.done) return null;
  const place = placeOf(deadline.kind);
  if (place === "vat") return { label: t("due.deadline.open"), opens: "vat" };
  if (place === "year") return { label: t("reports.calendar.openReturn"), opens: "year" };
  if (deadline.kind === "objection" || readOnly) return null;
  return { label: t("receipts.inbox.enterPayment"), opens: "payment" };
}

const PAYMENT_TAX: Record<string, TaxPayment["tax"]> = {
  "income-tax-prepayment": "income-tax", "trade-tax-prepayment": "trade-tax", "vat-annual-payment": "vat",
};
const NOTICE_TAX: Record<string, TaxPayment["tax"]> = { income: "income-tax", trade: "trade-tax", "trade-measure": "trade-tax", vat: "vat" };

/**
 * The payment step: a new tax payment for the deadline's tax and period with
 * its amount, in the receipt editor; the finance view when the deadline names
 * no tax the editor knows.
 */
export function enterTaxPayment(deadline: Deadline, shell: Pick<ShellValue, "navigate" | "today">): void {
  const tax = PAYMENT_TAX[deadline.kind] ?? (deadline.kind === "assessment-payment" ? NOTICE_TAX[deadline.tax ?? ""] : undefined);
  const open = receiptOpener();
  if (!tax || !open) {
    shell.navigate("finance");
    return;
  }
  const blank = { ...newReceipt(new Date(), crypto.randomUUID(), "expense"), invoiceDate: shell.today, grossAmount: (deadline.cents ?? 0) / 100 };
  open(setTaxPayment(blank, { tax, period: deadline.period }, false) as unknown as Record<string, unknown>);
}

/** What a deadline asks for: its own amount, or for an open VAT advance return the balance of that period. */
export const amountOf = (deadline: Deadline, vatBalances: Map<string, number>): number | undefined =>
  deadline.cents ?? (deadline.kind === "vat-return" && !deadline.done ? vatBalances.get(deadline.period) : undefined);

/** The card above the calendar naming the next deadline and its step; a step other than a payment opens the deadline. */
export function NextStepCard({ deadline, vatBalances, onOpen }: { deadline: Deadline; vatBalances: Map<string, number>; onOpen: (deadline: Deadline) => void }) {
  const shell = useShell();
  const readOnly = useReadOnly();
  const privacy = usePrivacy();
  const chip = calendarChip(deadline, shell.today);
  const step = stepOf(deadline, readOnly);
  const cents = amountOf(deadline, vatBalances);
  const title = deadlineTitle(deadline);
  return (
    <section className="report-section report-next" aria-label={t("reports.next.label")}>
      <small className="report-next-label">{t("reports.next.label")}</small>
      <div className="report-next-body">
        <span className="receipt-row-main">
          <strong className="receipt-row-title">{title}</strong>
          <span className="receipt-row-detail">{deadlineDateLine(deadline)}</span>
        </span>
        {chip ? <span className={`chip chip-${chip.tone}`}>{chip.text}</span> : null}
        {cents === undefined || cents === null ? null : <span className="receipt-row-amount">{privacy ? "••••" : formatMoneyCents(cents)}</span>}
        {step ? (
          <Button variant="primary" onClick={() => (step.opens === "payment" ? enterTaxPayment(deadline, shell) : onOpen(deadline))}>{step.label}</Button>
        ) : null}
      </div>
    </section>
  );
}

export function TaxCalendar({ year, vatBalances, onOpenTab, reloadKey, onNoticesChanged, focus = false, onFocused }: {
  year: number;
  /** The shell asks to bring the calendar into view; it says so once that happened. */
  focus?: boolean;
  onFocused?: () => void;
  /** Grows when the page learns that notices or filings changed; the lists are then asked again. */
  reloadKey: number;
  onNoticesChanged: () => void;
  /** The balance of each VAT period, the amount of its open advance return. */
  vatBalances: Map<string, number>;
  onOpenTab: (tab: "vat" | "year") => void;
}) {
  const shell = useShell();
  const readOnly = useReadOnly();
  const privacy = usePrivacy();
  const hints = useHiddenHints();
  const [deadlines, setDeadlines] = useState<Deadline[]>([]);
  const [notices, setNotices] = useState<RecordedNotice[]>([]);
  const [failure, setFailure] = useState<string | null>(null);
  const [all, setAll] = useState(false);
  const [hiding, setHiding] = useState<Deadline | null>(null);
  const [fetched, setFetched] = useState<FetchedNotice[] | null>(null);
  const [fetching, setFetching] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const section = useRef<HTMLElement>(null);
  const [noticeDialog, setNoticeDialog] = useState<{ edited: RecordedNotice | null; fetched: FetchedNotice | null } | null>(null);
  useEffect(() => {
    let current = true;
    Promise.all([invoke("tax_calendar", { year }), invoke("tax_assessments", {}), invoke("pending_notices", {})]).then(([calendar, assessments, pending]) => {
      if (!current) return;
      setDeadlines(calendar as unknown as Deadline[]);
      setLoaded(true);
      setNotices((assessments as unknown as RecordedNotice[]).filter((notice) => notice.assessment.year === year));
      const waiting = pending as unknown as FetchedNotice[];
      if (waiting.length > 0) setFetched(waiting);
      setFailure(null);
    }, (error) => current && setFailure(errorText(error)));
    return () => {
      current = false;
    };
  }, [year, shell.dataVersion, reloadKey]);

  useEffect(() => {
    if (!focus || !loaded) return;
    section.current?.scrollIntoView?.({ block: "start" });
    onFocused?.();
  }, [focus, loaded]); // eslint-disable-line react-hooks/exhaustive-deps

  const { listed, toggle, open } = listedDeadlines(deadlines, all);
  const next = deadlines.find((deadline) => !deadline.done && !deadline.hidden);
  const runnable = (deadline: Deadline) => {
    const step = stepOf(deadline, readOnly);
    return step && { label: step.label, run: () => (step.opens === "payment" ? enterTaxPayment(deadline, shell) : onOpenTab(step.opens)) };
  };
  const openDocument = (name: string) => void invoke("open_tax_document", { name }).catch((error) => setFailure(errorText(error)));
  const noticeTitle = (tax: string, noticeYear: number | null) => (noticeYear === null ? taxName(tax) : t("reports.calendar.notice", { tax: taxName(tax), year: noticeYear }));
  const saved = () => {
    const recordedFetched = noticeDialog?.fetched;
    if (recordedFetched) setFetched((list) => (list ?? []).filter((entry) => entry !== recordedFetched));
    setNoticeDialog(null);
    onNoticesChanged();
  };

  return (
    <section ref={section} className="report-section report-calendar" aria-label={t("reports.calendar.title", { year })}>
      <h2>{t("reports.calendar.title", { year })}{open > 0 ? <span className="group-count">{open}</span> : null}</h2>
      {failure ? <p className="field-error" role="alert">{failure}</p> : null}
      {deadlines.length === 0 && !failure ? <p>{t("reports.calendar.none")}</p> : null}
      {deadlines.length > 0 && listed.length === 0 ? <p>{t("reports.calendar.allDone")}</p> : null}
      <div className="report-deadlines">
        {listed.map((deadline) => {
          const title = deadlineTitle(deadline);
          const chip = calendarChip(deadline, shell.today);
          const step = runnable(deadline);
          const cents = amountOf(deadline, vatBalances);
          const detail = [
            deadlineDateLine(deadline),
            deadline.kind === "trade-tax-return" ? t("reports.calendar.tradeTaxDuty") : "",
            deadline.kind === "income-tax-return" || deadline.kind === "trade-tax-return" ? t("reports.calendar.myElster") : "",
            !deadline.done && deadline.date < shell.today ? t("reports.calendar.past") : "",
          ].filter(Boolean).join(" · ");
          const actions: RowAction[] = readOnly || deadline.done ? [] : [
            ...(step ? [{ label: step.label, onSelect: step.run }] : []),
            hints.isHidden(deadline.key) || deadline.hidden
              ? { label: t("reports.hide.show"), onSelect: () => void hints.show(deadline.key) }
              : { label: t("due.deadline.hide"), onSelect: () => setHiding(deadline) },
          ];
          return (
            <ListRow key={deadline.key} actions={actions} label={[title, detail, chip?.text ?? ""].filter(Boolean).join(", ")} className="report-deadline">
              <span className={`report-day${deadline === next ? " report-day-next" : ""}`} aria-hidden="true">
                <strong>{deadline.date.slice(8, 10)}</strong><small>{shortMonthName(Number(deadline.date.slice(5, 7)))}</small>
              </span>
              <span className="receipt-row-main">
                <span className="receipt-row-title">{title}</span>
                <span className="receipt-row-detail">{detail}</span>
              </span>
              {chip ? <span className={`chip chip-${chip.tone}`}>{chip.text}</span> : <span />}
              <span className="receipt-row-amount">{cents === undefined || cents === null ? "" : privacy ? "••••" : formatMoneyCents(cents)}</span>
              {step ? <Button onClick={step.run}>{step.label}</Button> : <span />}
            </ListRow>
          );
        })}
      </div>
      {toggle ? (
        <button type="button" className="link-button" onClick={() => setAll(!all)}>{all ? t("reports.calendar.openOnly") : t("reports.calendar.all")}</button>
      ) : null}
      <Disclosure summary={t("reports.calendar.about")}>
        <p className="report-note">{t("reports.calendar.subtitle")}</p>
        <p className="report-note">{t("reports.calendar.note")}</p>
      </Disclosure>
      <h3>{t("reports.calendar.notices")}{notices.length > 0 ? <span className="group-count">{notices.length}</span> : null}</h3>
      {notices.length === 0 ? <p className="report-note">{t("reports.calendar.noNotices")}</p> : (
        <ul className="report-notices">
          {notices.map(({ eventId, assessment }) => (
            <li key={eventId}>
              <strong>{t("reports.calendar.notice", { tax: taxName(assessment.tax), year: assessment.year })}</strong>
              <span className="report-line-note"> {t("reports.calendar.dated", { date: formatDate(assessment.dated) })} · {assessment.tax === "trade-measure"
                ? t("reports.calendar.measure") : t("reports.calendar.assessed")} {privacy ? "••••" : formatMoneyCents(assessment.assessedCents)}</span>
              {assessment.balanceCents ? (
                <span className="chip chip-quiet">{assessment.balanceCents < 0 ? t("reports.calendar.refund") : t("reports.calendar.balance")}{" "}
                  {privacy ? "••••" : formatMoneyCents(Math.abs(assessment.balanceCents))}</span>
              ) : null}
              {assessment.document ? <button type="button" className="link-button" onClick={() => openDocument(assessment.document!)}>{t("reports.calendar.openNotice")}</button> : null}
              {!readOnly ? (
                <button type="button" className="link-button" aria-label={t("reports.calendar.editLabel", { name: noticeTitle(assessment.tax, assessment.year) })}
                        onClick={() => setNoticeDialog({ edited: { eventId, assessment }, fetched: null })}>{t("reports.calendar.edit")}</button>
              ) : null}
            </li>
          ))}
        </ul>
      )}
      {fetched && fetched.length === 0 ? <p className="report-note" role="status">{t("reports.calendar.fetchedNone")}</p> : null}
      {fetched && fetched.length > 0 ? (
        <>
          <h4>{t("reports.calendar.fetched")}</h4>
          <p className="report-note">{t("reports.calendar.fetchedHint")}</p>
          <ul className="report-notices">
            {fetched.map((notice) => (
              <li key={notice.document}>
                <strong>{noticeTitle(notice.tax, notice.year)}</strong>
                {notice.dated ? <span className="report-line-note"> {t("reports.calendar.dated", { date: formatDate(notice.dated) })}</span> : null}
                {!readOnly ? <button type="button" className="link-button" onClick={() => setNoticeDialog({ edited: null, fetched: notice })}>
                  {t("reports.calendar.recordFetched")}</button> : null}
                <button type="button" className="link-button" onClick={() => openDocument(notice.document)}>{t("reports.calendar.openNotice")}</button>
              </li>
            ))}
          </ul>
        </>
      ) : null}
      {!readOnly ? (
        <div className="card-actions">
          {isDesktop() ? <Button onClick={() => setFetching(true)}>{t("reports.calendar.fetch")}</Button> : null}
          <Button onClick={() => setNoticeDialog({ edited: null, fetched: null })}>{t("reports.calendar.record")}</Button>
        </div>
      ) : null}
      {fetching ? (
        <SendDialog fetch title={t("reports.calendar.fetchTitle")} correction={false} onClose={() => setFetching(false)}
                    lines={[{ key: "fetch", text: t("reports.calendar.fetchLine") }, { key: "confirm", text: t("reports.calendar.fetchConfirmLine") }]}
                    send={async (pin) => {
                      const list = await invoke("elster_fetch_notices", { pin } as never);
                      setFetched(list as unknown as FetchedNotice[]);
                      setFetching(false);
                    }} />
      ) : null}
      {noticeDialog ? (
        <NoticeDialog edited={noticeDialog.edited} fetched={noticeDialog.fetched} year={year} onClose={() => setNoticeDialog(null)} onSaved={saved}
                      onOpenDocument={openDocument} />
      ) : null}
      {hiding ? (
        <ConfirmDialog title={t("due.deadline.hideTitle")} description={t("reports.calendar.hideDescription")} confirmLabel={t("due.deadline.hide")}
                       onCancel={() => setHiding(null)} onConfirm={() => { const key = hiding.key; setHiding(null); void hints.hide(key); }} />
      ) : null}
    </section>
  );
}
