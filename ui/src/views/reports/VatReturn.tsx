// The VAT advance return of one period: the period choice, the Kennzahlen
// with the balance, the hints and the summary report, and checking and
// sending both forms through ELSTER. Form names and Kennzahlen stay German.

import { useEffect, useMemo, useState } from "react";
import { Button, ChoiceGroup, Disclosure, Field, Select } from "../../components/Forms";
import { openAccountingPackage } from "../export/ExportHost";
import type { Rec } from "../../client/commands";
import { invoke } from "../../client/invoke";
import { formatDate, formatMoneyCents, formatWholeEuros } from "../../format/display";
import { t } from "../../i18n";
import { usePrivacy, useReadOnly, useShell } from "../../shell/context";
import { CheckOutcomeView, FilingsList, isDesktop, passes, SendDialog, useCheck, useFilings, type CheckOutcome, type Filing, type SendLine } from "./elster";
import { ExtensionDialog } from "./ExtensionDialog";
import { ElsterSetupDialog, type ElsterSetup } from "./ElsterSetup";
import { HideToggle, useHiddenHints } from "./hiddenHints";
import { defaultVatPeriod, kindOf, smallBusinessCase, smallBusinessRule, type PeriodKind, type VatReturnEntry } from "./vatModel";
import type { YearSpan } from "./yearModel";
import { showReceipts, showTaxAttention } from "../receipts/listRequests";

interface PeriodCheckReply {
  vatReturn: CheckOutcome | null;
  summaryReport?: CheckOutcome | null;
  sendsVatReturn: boolean;
  summaryElsewhere: boolean;
  announcesMonthly: boolean;
  mayRevokeMonthly: boolean;
  revokedMonthly: boolean;
}

const wholeEuros = (cents: number) => formatWholeEuros(Math.trunc(cents / 100));

/** A fiscal year that begins with a quarter's first month and ends with a quarter's last one has whole quarters to hand over. */
const quarterAligned = (span: YearSpan) => Number(span.from.slice(5, 7)) % 3 === 1 && Number(span.to.slice(5, 7)) % 3 === 0;

/** The Kennzahl table of a return: base in whole euros (or its date), tax in euros and cents. */
export function KennzahlTable({ label, fields, balance, totalLabel, recordedCents, emptyRow }: {
  label: string; fields: VatReturnEntry["fields"]; balance: VatReturnEntry["balance"]; totalLabel: string; recordedCents?: number | null; emptyRow: boolean;
}) {
  const hidden = usePrivacy();
  const shown = (text: string) => (hidden ? "••••••" : text);
  const recorded = recordedCents === null || recordedCents === undefined ? ""
    : ` ${recordedCents < 0 ? t("reports.vat.recordedRefund", { amount: shown(formatMoneyCents(-recordedCents)) })
      : t("reports.vat.recordedPayment", { amount: shown(formatMoneyCents(recordedCents)) })}`;
  return (
    <table className="report-table report-kennzahlen" aria-label={label}>
      <thead>
        <tr><th scope="col">{t("reports.vat.code")}</th><th scope="col">{t("reports.vat.label")}</th>
          <th scope="col">{t("reports.vat.base")}</th><th scope="col">{t("reports.vat.tax")}</th></tr>
      </thead>
      <tbody>
        {fields.length === 0 && emptyRow ? <tr><td colSpan={4}>{t("reports.vat.empty")}</td></tr> : null}
        {fields.map((field) => (
          <tr key={field.code}>
            <td>{field.code}</td>
            <td>{field.label}</td>
            <td>{field.date ? formatDate(field.date) : field.baseCents === null || field.baseCents === undefined ? "" : shown(wholeEuros(field.baseCents))}</td>
            <td>{field.taxCents === null || field.taxCents === undefined ? "" : shown(formatMoneyCents(field.taxCents))}</td>
          </tr>
        ))}
      </tbody>
      <tfoot>
        <tr className="report-row-total">
          <td>{balance.code}</td>
          <td colSpan={2}>{totalLabel}{recorded}</td>
          <td>{balance.taxCents === null || balance.taxCents === undefined ? "" : shown(formatMoneyCents(balance.taxCents))}</td>
        </tr>
      </tfoot>
    </table>
  );
}

/** "Belege anzeigen" for the receipts a hint or open point names: the one receipt, or the receipt list; nothing without receipts. */
export function ShowReceipts({ receiptIds }: { receiptIds: string[] }) {
  const shell = useShell();
  if (receiptIds.length === 0) return null;
  return (
    <button type="button" className="link-button"
            onClick={() => (receiptIds.length === 1 ? void shell.openReceipt(receiptIds[0]!) : showReceipts(shell.navigate, receiptIds))}>{t("reports.showReceipts")}</button>
  );
}

/** A hint with its receipts and amounts; its action opens the one receipt it names, or the receipt list. */
export function HintItem({ hint, hintKey, period }: { hint: VatReturnEntry["hints"][number]; hintKey: string; period: string }) {
  const shell = useShell();
  const details = [
    hint.receiptIds.length > 0 ? t("common.receipts", { count: hint.receiptIds.length }) : "",
    hint.baseCents !== null && hint.baseCents !== undefined ? t("reports.vat.hintAmount", { amount: formatMoneyCents(hint.baseCents) }) : "",
    hint.taxCents !== null && hint.taxCents !== undefined ? t("reports.vat.hintTax", { amount: formatMoneyCents(hint.taxCents) }) : "",
  ].filter(Boolean);
  return (
    <li>
      <span>{hint.message}</span>
      {details.length > 0 ? <small className="report-line-note"> {details.join(" · ")}</small> : null}
      {hint.code === "tax-attention" ? (
        <button type="button" className="link-button" onClick={() => showTaxAttention(shell.navigate, period)}>{t("reports.showInFinance")}</button>
      ) : <ShowReceipts receiptIds={hint.receiptIds} />}
      <HideToggle hintKey={hintKey} />
    </li>
  );
}

/** The hints of a period or year: the others in a list, "info" ones folded (unless left out), hidden ones apart with the hidden deadlines named. */
export function HintList({ hints, keyPrefix, withInfo, hiddenDeadlines = [], period }: {
  hints: VatReturnEntry["hints"]; keyPrefix: string; withInfo: boolean; hiddenDeadlines?: { key: string; label: string }[];
  /** The period whose open tax cases the receipt list shows. */
  period: string;
}) {
  const hidden = useHiddenHints();
  const keyOf = (hint: VatReturnEntry["hints"][number]) => `${keyPrefix}${hint.code}`;
  const item = (hint: VatReturnEntry["hints"][number], index: number) => <HintItem key={`${hint.code}-${index}`} hint={hint} hintKey={keyOf(hint)} period={period} />;
  const shown = hints.filter((hint) => !hidden.isHidden(keyOf(hint)) && (withInfo || hint.severity !== "info"));
  const strong = shown.filter((hint) => hint.severity !== "info");
  const info = shown.filter((hint) => hint.severity === "info");
  const away = hints.filter((hint) => hidden.isHidden(keyOf(hint)) && (withInfo || hint.severity !== "info"));
  return (
    <>
      {strong.length > 0 ? <ul className="report-hints">{strong.map(item)}</ul> : null}
      {info.length > 0 ? (
        <Disclosure summary={t("reports.infoHints", { count: info.length })}>
          <ul className="report-hints">{info.map(item)}</ul>
        </Disclosure>
      ) : null}
      {away.length + hiddenDeadlines.length > 0 ? (
        <Disclosure summary={t("reports.hide.hidden", { count: away.length + hiddenDeadlines.length })}>
          <ul className="report-hints">
            {away.map(item)}
            {hiddenDeadlines.map((deadline) => <li key={deadline.key}><span>{deadline.label}</span> <HideToggle hintKey={deadline.key} /></li>)}
          </ul>
        </Disclosure>
      ) : null}
    </>
  );
}

function sendLines(entry: VatReturnEntry, reply: PeriodCheckReply, kind: PeriodKind): SendLine[] {
  const lines: SendLine[] = [reply.sendsVatReturn
    ? { key: "return", text: t("reports.elster.sendVatReturn", { amount: formatMoneyCents(entry.balance.taxCents ?? 0) }) }
    : { key: "return", text: t("reports.elster.sendNoVatReturn") }];
  if (reply.summaryReport !== undefined && reply.summaryReport !== null) {
    lines.push({ key: "summary", text: entry.summaryReport.length > 0
      ? t("reports.elster.sendSummaryReport", { count: entry.summaryReport.length }) : t("reports.elster.sendSummaryTakenBack") });
  } else if (reply.summaryElsewhere) {
    lines.push({ key: "summary", text: kind === "quarter" ? t("reports.elster.sendSummaryWithMonths") : t("reports.elster.sendSummaryWithQuarter") });
  }
  return lines;
}

export function VatReturnSection({ span, entries }: { span: YearSpan; entries: VatReturnEntry[] }) {
  const shell = useShell();
  const readOnly = useReadOnly();
  const hidden = usePrivacy();
  const [settingUp, setSettingUp] = useState(false);
  const [extending, setExtending] = useState(false);
  const hiddenHints = useHiddenHints();
  const desktop = isDesktop();
  const profile = (shell.snapshot.settings.accountingProfile ?? {}) as Rec;
  const extensions = (profile.vatExtensions ?? {}) as Record<string, number | null>;
  const [kind, setKind] = useState<PeriodKind>(profile.vatPeriod === "quarterly" ? "quarter" : "month");
  const [chosen, setChosen] = useState<string | null>(null);
  const periods = entries.map((entry) => entry.period);
  const ofKind = entries.filter((entry) => kindOf(entry.period) === kind);
  const fallback = useMemo(() => defaultVatPeriod(shell.today, kind, extensions, periods), [shell.today, kind, extensions, periods.join()]);
  const period = chosen && ofKind.some((entry) => entry.period === chosen) ? chosen : fallback;
  const entry = entries.find((candidate) => candidate.period === period) ?? null;
  const small = entry ? smallBusinessCase(entry, smallBusinessRule(profile, Number(span.from.slice(0, 4)))) : false;
  const check = useCheck(JSON.stringify([entry, profile.vatExtensions ?? null]));
  const [reply, setReply] = useState<{ period: string; reply: PeriodCheckReply } | null>(null);
  const [sending, setSending] = useState(false);
  const [sends, setSends] = useState(0);
  const vatFilings = useFilings("vat-return", period ?? "", sends);
  const summaryFilings = useFilings("summary-report", period ?? "", sends);
  const extensionFilings = useFilings("special-prepayment", (period ?? "").slice(0, 4), sends);
  const filings: Filing[] = [...vatFilings, ...summaryFilings];
  useEffect(() => setSending(false), [period]);

  if (!entry || !period) return null;
  const current = check.outcome && reply?.period === period ? reply.reply : null;
  const runCheck = () => void check.run(async () => {
    const answer = await invoke("elster_check_period", { year: span.key, period }) as unknown as PeriodCheckReply;
    setReply({ period, reply: answer });
    // The runner keeps one outcome: the first that does not pass, else the return's.
    const outcomes = [answer.vatReturn, answer.summaryReport ?? null].filter((outcome): outcome is CheckOutcome => outcome !== null);
    return outcomes.find((outcome) => !passes(outcome)) ?? outcomes[0] ?? { findings: [] };
  });
  // Without the notice accepted or a tax office the set-up comes first.
  const start = () => {
    setReply(null);
    void invoke("elster_setup", {}).then((setup) => {
      const state = setup as unknown as ElsterSetup;
      if (!state.noticeAccepted || !profile.taxOffice) setSettingUp(true);
      else runCheck();
    }, () => runCheck());
  };
  const sendable = current !== null && passes(check.outcome) && (current.sendsVatReturn || Boolean(current.summaryReport));
  const send = async (pin: string | null, revoke: boolean) => {
    try {
      await invoke("elster_send_period", { year: span.key, period, pin, announce: current?.announcesMonthly ?? false, revoke });
    } finally {
      setSends((count) => count + 1);
    }
    setSending(false);
    check.clear();
  };
  const extension = extensions[period.slice(0, 4)];
  const balance = entry.balance.taxCents ?? 0;
  const note = entry.note ?? (small ? t("core-accounting.vatSmallBusinessNote", { kzEu: "46/47", kzOther: "84/85", kzOwn: "48" }) : null);
  return (
    <section className="report-section report-vat" aria-label={t("reports.vat.title")}>
      <h2>{t("reports.vat.title")}</h2>
      <p className="report-card-detail">{small ? t("reports.vat.intro") : `${entry.basisNote} ${t("reports.vat.intro")}`}</p>
      <div className="report-vat-period">
        <ChoiceGroup label={t("reports.vat.periodKind")} value={kind} onChange={(next) => { setKind(next); setChosen(null); }}
                     choices={[{ value: "month", label: t("reports.vat.month") }, { value: "quarter", label: t("reports.vat.quarter") }]} />
        <Field label={t("reports.vat.period")}>{(id) => (
          <Select id={id} value={period} onChange={(event) => setChosen(event.target.value)}>
            {ofKind.map((candidate) => <option key={candidate.period} value={candidate.period}>{candidate.label}</option>)}
          </Select>
        )}</Field>
      </div>
      {!readOnly && (kind === "month" || quarterAligned(span)) ? (
        <div className="card-actions">
          <Button onClick={() => openAccountingPackage(period)}>{t("reports.vat.package", { period: entry.label })}</Button>
        </div>
      ) : null}
      <FilingsList filings={vatFilings} sentence="reports.elster.sent" kind={t("reports.elster.kindVatReturn")} />
      <FilingsList filings={summaryFilings} sentence="reports.elster.sent" kind={t("reports.elster.kindSummaryReport")} />
      {small ? null : desktop ? (
        <div className="report-check">
          <div className="card-actions">
            <button type="button" className="form-control secondary-button" onClick={start} disabled={check.running}>
              {check.running ? t("reports.vat.elsterChecking") : t("reports.vat.elsterCheck")}
            </button>
            {sendable && !readOnly ? (
              <button type="button" className="form-control primary-button" onClick={() => setSending(true)}>{t("reports.elster.send")}</button>
            ) : null}
          </div>
          {check.outcome && current ? (
            <>
              {current.vatReturn ? <CheckOutcomeView outcome={current.vatReturn} accepted={t("reports.vat.elsterAccepted")} /> : null}
              {current.summaryReport ? <CheckOutcomeView outcome={current.summaryReport} accepted={t("reports.vat.elsterSummaryAccepted")} /> : null}
            </>
          ) : check.outcome ? <CheckOutcomeView outcome={check.outcome} accepted={t("reports.vat.elsterAccepted")} /> : null}
        </div>
      ) : <p className="report-note">{t("reports.elster.desktopOnly")}</p>}
      {small ? null : (
        <p className="report-note">{extension === undefined ? t("reports.extension.none", { year: period.slice(0, 4) })
          : extension === null ? t("reports.extension.quarterlyActive", { year: period.slice(0, 4) })
            : t("reports.extension.active", { year: period.slice(0, 4), amount: formatMoneyCents(extension) })}
          {readOnly ? null : (
            <> <button type="button" className="link-button" onClick={() => setExtending(true)}>
              {t(extension === undefined ? "reports.extension.setUp" : "reports.extension.change")}</button></>
          )}</p>
      )}
      {note ? <p className="report-note">{note}</p> : null}
      <KennzahlTable label={t("reports.vat.fields", { period: entry.label })} fields={entry.fields} balance={entry.balance} recordedCents={entry.recordedCents}
                     totalLabel={balance < 0 ? t("reports.vat.surplus") : t("reports.vat.payable")} emptyRow />
      <HintList hints={entry.hints} keyPrefix={`vat:${period}:`} period={period} withInfo
                hiddenDeadlines={[
                  { key: `deadline:vat-return:${period}`, label: t("due.deadline.hidden") },
                  { key: `deadline:summary-report:${period}`, label: t("due.deadline.hiddenSummaryReport") },
                  { key: `deadline:special-prepayment:${period.slice(0, 4)}`, label: t("due.deadline.hiddenExtension") },
                ].filter((deadline) => hiddenHints.isHidden(deadline.key))} />
      {!small && entry.summaryReport.length > 0 ? (
        <div className="report-summary-report">
          <h3>{t("reports.summaryReport.title")}</h3>
          <p className="report-card-detail">{t("reports.summaryReport.intro")}</p>
          <table className="report-table" aria-label={t("reports.summaryReport.table")}>
            <thead><tr><th scope="col">{t("reports.summaryReport.vatId")}</th><th scope="col">{t("reports.summaryReport.kind")}</th>
              <th scope="col">{t("reports.summaryReport.sum")}</th></tr></thead>
            <tbody>
              {entry.summaryReport.map((row, index) => (
                <tr key={index}>
                  <td>{row.vatId || t("reports.summaryReport.vatIdMissing")}</td>
                  <td>{row.kind === "L" ? "L – Innergemeinschaftliche Lieferung" : "S – Sonstige Leistung"}</td>
                  <td>{hidden ? "••••••" : wholeEuros(row.baseCents)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      ) : null}
      {settingUp ? <ElsterSetupDialog onClose={() => setSettingUp(false)} /> : null}
      {extending ? (
        <ExtensionDialog year={period.slice(0, 4)} quarterly={kind === "quarter"} filed={extensionFilings.length > 0} onClose={() => setExtending(false)}
                         onSent={() => { setExtending(false); setSends((count) => count + 1); }} />
      ) : null}
      {sending && current ? (
        <SendDialog title={t("reports.elster.sendTitle", { period: entry.label })} correction={filings.length > 0} lines={sendLines(entry, current, kind)}
                    {...(current.announcesMonthly ? { confirmation: t("reports.elster.announceMonthly") } : {})}
                    {...(current.mayRevokeMonthly ? { option: { label: t("reports.elster.revokeMonthly"), fixed: current.revokedMonthly } } : {})}
                    onClose={() => setSending(false)} send={send} />
      ) : null}
    </section>
  );
}
