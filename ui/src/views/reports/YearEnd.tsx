// The year-end views: profit adjustments, depreciation of fixed assets and
// the EÜR with its lines, sums and open points. Kennzahlen and form names
// stay German in every language.

import { formatDate, formatMoneyCents } from "../../format/display";
import { t } from "../../i18n";
import { categoryName } from "../../lists/categories";
import { useState } from "react";
import { Button, Disclosure } from "../../components/Forms";
import { usePrivacy, useReadOnly, useShell } from "../../shell/context";
import { requestProfileField } from "../settings/profileField";
import { HideToggle, useHiddenHints } from "./hiddenHints";
import { ShowReceipts } from "./VatReturn";
import { quotedCarCategories, YearInputsDialog } from "./YearInputsDialog";
import { flatRatesOf } from "./yearInputsModel";
import { EuerFiling } from "./EuerFiling";
import { Money } from "./parts";
import type { EuerPreview } from "./useYearData";
import { isShortYear, periodText, type YearReport, type YearSpan } from "./yearModel";

export const dayAndMonth = (iso: string) => formatDate(iso).replace(/\d{4}$/, "");

export function AdjustmentsSection({ span, report }: { span: YearSpan; report: YearReport }) {
  const hidden = usePrivacy();
  const readOnly = useReadOnly();
  const [editing, setEditing] = useState(false);
  return (
    <section className="report-section" aria-label={t("reports.adjustments.title", { period: periodText(span) })}>
      <h2>{t("reports.adjustments.title", { period: periodText(span) })}</h2>
      <p className="report-card-detail">{t("reports.adjustments.subtitle")}</p>
      {report.adjustments.length === 0 ? <p>{t("reports.adjustments.none")}</p> : (
        <table className="report-table">
          <tbody>
            {report.adjustments.map((entry, index) => (
              <tr key={index}>
                <th scope="row">{entry.label} {entry.kz ? t("reports.adjustments.kz", { kz: entry.kz }) : t("reports.adjustments.notExpense")}</th>
                <td>{hidden ? <Money cents={0} /> : `${entry.cents > 0 ? "+" : ""}${formatMoneyCents(entry.cents)}`}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <p className="report-note">{t("reports.adjustments.note")}</p>
      {report.adjustments.some((entry) => entry.kz === "106" && entry.cents < 0)
        ? <p className="report-note">{t("reports.adjustments.costCap", { categories: quotedCarCategories() })}</p> : null}
      {!flatRatesOf(span.key) ? <p className="report-note">{t("reports.adjustments.ratesUnknown")}</p> : null}
      {report.yearInputsError ? <p className="field-error" role="alert">{t("reports.adjustments.yearInputsMissing", { error: report.yearInputsError })}</p> : null}
      {readOnly ? null : (
        <div className="card-actions">
          <Button onClick={() => setEditing(true)}>{t("reports.yearInputs.title", { period: periodText(span) })}</Button>
        </div>
      )}
      {editing ? <YearInputsDialog span={span} onClose={() => setEditing(false)} /> : null}
    </section>
  );
}

const METHOD: Record<string, string> = { gwg: "reports.assets.methodGwg", "full-year": "reports.assets.methodFullYear", linear: "reports.assets.methodLinear" };

export function AssetSection({ span, report }: { span: YearSpan; report: YearReport }) {
  const period = periodText(span);
  const { assets } = report;
  return (
    <section className="report-section" aria-label={t("reports.assets.title", { period })}>
      <h2>{t("reports.assets.title", { period })}</h2>
      <p className="report-card-detail">{t("reports.assets.subtitle")}</p>
      {assets.issues.map((issue, index) => (
        <p key={index} className="report-warning" role="alert"><strong>{issue.label || t("reports.assets.unnamedAsset")}:</strong> {issue.message}</p>
      ))}
      <table className="report-table">
        <tbody>
          <tr><th scope="row">{t("reports.assets.afa")}</th><td><Money cents={assets.afaCents} /></td></tr>
          <tr><th scope="row">{t("reports.assets.gwg")}</th><td><Money cents={assets.gwgCents} /></td></tr>
          <tr><th scope="row">{t("reports.assets.residual")}</th><td><Money cents={assets.residualCents} /></td></tr>
          <tr className="report-row-total"><th scope="row">{t("reports.assets.expense", { period })}</th>
            <td><Money cents={assets.afaCents + assets.gwgCents + assets.residualCents} /></td></tr>
        </tbody>
      </table>
      <ul className="report-assets">
        {assets.items.map((item) => {
          const category = item.category ? categoryName(item.category) : "";
          const detail = [category.includes(":") ? category.slice(category.indexOf(":") + 1).trim() : category,
            item.acquisitionDate ? formatDate(item.acquisitionDate) : "",
            t(METHOD[item.method] ?? "reports.assets.methodLinear", { years: item.usefulLifeYears ?? 0 }),
            item.disposalDate ? t("reports.assets.disposed", { date: formatDate(item.disposalDate) }) : ""].filter(Boolean).join(" · ");
          return (
            <li key={item.receiptId}>
              <strong>{item.label || t("reports.assets.unnamed")}</strong>
              <span className="report-card-detail">{detail}</span>
              <span>{t("reports.assets.cost")} <Money cents={item.costCents} /></span>
              <span>{t(item.method === "gwg" ? "reports.assets.gwgShort" : "reports.assets.afaShort")} <Money cents={item.afaCents} /></span>
              {item.disposalDate
                ? <span>{t("reports.assets.residualValue")} <Money cents={item.residualCents} /></span>
                : <span>{t("reports.assets.bookValue", { date: dayAndMonth(span.to) })} <Money cents={item.bookEndCents} /></span>}
            </li>
          );
        })}
      </ul>
      <p className="report-note">{t("reports.assets.note")}</p>
    </section>
  );
}

type Line = EuerPreview["lines"][number];
type Issue = EuerPreview["issues"][number];

export interface EuerIssueGroup {
  message: string;
  severity: string;
  profileField: Issue["profileField"];
  hideKey: string;
  receiptIds: string[];
}

/** Open points with one message form one group: its first issue gives severity, profile field and hide key; the receipts of all are collected. */
export function euerIssueGroups(issues: Issue[], fiscalYear: string): EuerIssueGroup[] {
  const groups = new Map<string, EuerIssueGroup>();
  for (const issue of issues) {
    const group = groups.get(issue.message) ?? {
      message: issue.message, severity: issue.severity, profileField: issue.profileField ?? null, hideKey: `euer:${fiscalYear}:${issue.code}`, receiptIds: [],
    };
    if (issue.receiptId && !group.receiptIds.includes(issue.receiptId)) group.receiptIds.push(issue.receiptId);
    groups.set(issue.message, group);
  }
  return [...groups.values()];
}

function EuerIssueItem({ group }: { group: EuerIssueGroup }) {
  const shell = useShell();
  const field = group.profileField;
  return (
    <li>
      {group.message}
      {group.receiptIds.length > 0 ? <small className="report-line-note"> · {t("common.receipts", { count: group.receiptIds.length })}</small> : null}{" "}
      <ShowReceipts receiptIds={group.receiptIds} />
      {field ? (
        <button type="button" className="link-button" onClick={() => { requestProfileField(field); shell.navigate("settings", "invoicing"); }}>
          {t("common.enterInProfile")}</button>
      ) : null}
      <HideToggle hintKey={group.hideKey} />
    </li>
  );
}

export function EuerSection({ span, preview }: { span: YearSpan; preview: EuerPreview }) {
  const formYear = span.from.slice(0, 4);
  const period = periodText(span);
  const short = isShortYear(span);
  const line = (entry: Line, index: number) => (
    <tr key={`${entry.section ?? "none"}-${index}`}>
      <td>{entry.code ?? "–"}</td>
      <td>
        {entry.label || (entry.code ? "" : t("reports.euer.unassigned"))}
        {entry.section && entry.sign === -1 ? <span className="report-line-note"> {t("reports.euer.subtracted")}</span> : null}
        {entry.section && entry.sign === 0 ? <span className="report-line-note"> {t("reports.euer.notInSum")}</span> : null}
      </td>
      <td><Money cents={entry.cents} /></td>
    </tr>
  );
  const sum = (code: string, label: string, cents: number | null) => (cents === null ? null : (
    <tr className="report-row-total"><td>{code}</td><td>{label}</td><td><Money cents={cents} /></td></tr>
  ));
  const groups = euerIssueGroups(preview.issues, span.key);
  const hints = useHiddenHints();
  const shown = groups.filter((group) => !hints.isHidden(group.hideKey));
  const away = groups.filter((group) => hints.isHidden(group.hideKey));
  const further = (total: number, known: number) => t("reports.euer.known", {
    known: formatMoneyCents(known), further: formatMoneyCents(total - known),
  });
  return (
    <section className="report-section report-euer" aria-label={short ? t("reports.euer.titleShortYear", { year: formYear, label: span.label })
      : t("reports.euer.title", { year: formYear })}>
      <h2>{short ? t("reports.euer.titleShortYear", { year: formYear, label: span.label }) : t("reports.euer.title", { year: formYear })}</h2>
      <p className="report-card-detail">
        {t("reports.euer.intro", { period })}
        {short ? ` ${t("reports.euer.shortYearDates", { from: formatDate(span.from), to: formatDate(span.to) })}` : null}
        {!short && period !== formYear ? ` ${t("reports.euer.fiscalYearForm", { year: formYear })}` : null}
        {`Anlage EÜR ${formYear}` !== "Anlage EÜR 2026" ? ` ${t("reports.euer.otherForm", { year: formYear })}` : null}
      </p>
      <table className="report-table">
        <thead><tr><th scope="col">{t("reports.vat.code")}</th><th scope="col">{t("reports.vat.label")}</th><th scope="col">{t("reports.euer.amount")}</th></tr></thead>
        <tbody>
          {preview.lines.filter((entry) => entry.section === "income").map(line)}
          {sum("159", "Summe Betriebseinnahmen", preview.incomeCents)}
          {preview.lines.filter((entry) => entry.section === "expense").map(line)}
          {sum("199", "Summe Betriebsausgaben", preview.expensesCents)}
          {preview.lines.filter((entry) => !entry.section).map(line)}
        </tbody>
        {preview.profitCents !== null ? (
          <tfoot><tr className="report-row-total"><td>219</td><td>Steuerpflichtiger Gewinn/Verlust <span className="report-line-note">{t("reports.euer.profitTransfer")}</span></td>
            <td><strong><Money cents={preview.profitCents} /></strong></td></tr></tfoot>
        ) : null}
      </table>
      {preview.profitCents === null ? <p className="report-warning" role="status">{t("reports.euer.sumsMissing")}</p> : null}
      {shown.length > 0 ? (
        <>
          <h3>{t("reports.euer.open")}</h3>
          <ul className="report-issues" aria-label={t("reports.euer.open")}>{shown.map((group) => <EuerIssueItem key={group.message} group={group} />)}</ul>
        </>
      ) : null}
      {away.length > 0 ? (
        <Disclosure summary={t("reports.hide.hidden", { count: away.length })}>
          <ul className="report-issues">{away.map((group) => <EuerIssueItem key={group.message} group={group} />)}</ul>
        </Disclosure>
      ) : null}
      <table className="report-table">
        <tbody>
          <tr><th scope="row">{t("reports.euer.withdrawals")}</th><td><Money cents={preview.withdrawalsCents} />
            <small> {further(preview.withdrawalsCents, preview.knownWithdrawalsCents)}</small></td></tr>
          <tr><th scope="row">{t("reports.euer.deposits")}</th><td><Money cents={preview.depositsCents} />
            <small> {further(preview.depositsCents, preview.knownDepositsCents)}</small></td></tr>
        </tbody>
      </table>
      <p className="report-note">{t("reports.euer.furtherInYearInputs")}</p>
      <EuerFiling span={span} preview={preview} />
    </section>
  );
}
