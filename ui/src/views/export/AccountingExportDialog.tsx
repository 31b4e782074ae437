// "Buchhaltungspaket prüfen": what the package of a period holds, what is
// still open and what went out before; it saves the package or hands it to
// the advisor mail.

import { useState } from "react";
import { DialogFrame, ConfirmDialog } from "../../components/Dialog";
import { Button, Field, Select } from "../../components/Forms";
import { formatDate, formatDateTime } from "../../format/display";
import { t } from "../../i18n";
import type { ExportReview, ReviewIssue } from "./advisorMail";

const GROUPS = [["year", "finance.export.year"], ["quarter", "finance.export.quarters"], ["month", "finance.export.months"]] as const;

function IssueList({ title, issues, onOpenReceipt, onOpenProfile }: {
  title: string; issues: ReviewIssue[]; onOpenReceipt: (id: string) => void; onOpenProfile: (field: NonNullable<ReviewIssue["profileField"]>) => void;
}) {
  if (issues.length === 0) return null;
  return (
    <section className="export-issues">
      <h3>{title}</h3>
      <ul>
        {issues.map((issue, index) => (
          <li key={`${issue.code}-${issue.receiptId ?? index}`}>
            <span>{issue.message}</span>
            {issue.receiptId ? <Button onClick={() => onOpenReceipt(issue.receiptId!)}>{t("finance.export.openReceipt")}</Button> : null}
            {issue.profileField ? <Button onClick={() => onOpenProfile(issue.profileField!)}>{t("finance.export.enterInProfile")}</Button> : null}
          </li>
        ))}
      </ul>
    </section>
  );
}

export function AccountingExportDialog({ review, busy, covered, procedure, onPeriod, onCreate, onAdvisor, onProcedure, onOpenReceipt, onOpenProfile, onClose }: {
  review: ExportReview;
  busy: boolean;
  /** Another dialog (the advisor mail, a receipt) lies over this one. */
  covered: boolean;
  procedure: "saved" | "failed" | null;
  onPeriod: (period: string) => void;
  onCreate: () => void;
  onAdvisor: () => void;
  onProcedure: () => void;
  onOpenReceipt: (id: string) => void;
  onOpenProfile: (field: NonNullable<ReviewIssue["profileField"]>) => void;
  onClose: () => void;
}) {
  const [asking, setAsking] = useState<"create" | "advisor" | null>(null);
  const changedOriginal = review.blockers.some((issue) => issue.code === "original-hash");
  const guarded = (action: "create" | "advisor") => () => {
    if (changedOriginal) setAsking(action);
    else if (action === "create") onCreate();
    else onAdvisor();
  };
  return (
    <>
      <DialogFrame portal busy={busy} covered={covered || asking !== null} className="export-dialog"
                   eyebrow={t("finance.export.handover", { period: review.periodLabel })} title={t("finance.export.title")} onClose={onClose}
                   footer={(
                     <>
                       <Button onClick={onClose} disabled={busy}>{t("finance.export.closeButton")}</Button>
                       <Button onClick={guarded("advisor")} disabled={busy}>{t("finance.export.toAdvisor")}</Button>
                       <Button variant="primary" onClick={guarded("create")} disabled={busy}>{busy ? t("finance.export.creating") : t("finance.export.create")}</Button>
                     </>
                   )}>
        <Field label={t("finance.export.period")}>{(id) => (
          <Select id={id} value={review.period} disabled={busy} onChange={(event) => onPeriod(event.target.value)}>
            {GROUPS.map(([kind, label]) => {
              const periods = review.availablePeriods.filter((period) => period.kind === kind);
              return periods.length === 0 ? null : (
                <optgroup key={kind} label={t(label)}>
                  {periods.map((period) => <option key={period.key} value={period.key}>{period.label}</option>)}
                </optgroup>
              );
            })}
          </Select>
        )}</Field>
        <p className="export-hint">{t("finance.export.periodHint")}</p>
        <p className={review.blockers.length === 0 ? "export-ready" : "export-open"} role="status">
          {review.blockers.length === 0 ? t("finance.export.ready") : t("finance.export.openTasks", { count: review.blockers.length })}
        </p>
        <dl className="export-facts">
          <div><dt>{t("finance.export.receipts")}</dt><dd>{review.receiptCount}</dd></div>
          <div><dt>{t("finance.export.payments")}</dt><dd>{review.paymentCount}</dd></div>
          <div><dt>{t("finance.export.dateRange")}</dt><dd>{formatDate(review.periodStart)} – {formatDate(review.periodEnd)}</dd></div>
          {review.datevVariant ? <div><dt>DATEV</dt><dd>{review.datevVariant}</dd></div> : null}
          <div><dt>ELSTER</dt><dd>{review.elsterRuleVersion ? t("finance.export.elsterManual", { version: review.elsterRuleVersion }) : t("finance.export.elsterVatReturn")}</dd></div>
          <div><dt>{t("finance.export.transmission")}</dt><dd>{t("finance.export.transmissionNone")}</dd></div>
        </dl>
        <IssueList title={t("finance.export.blockers")} issues={review.blockers} onOpenReceipt={onOpenReceipt} onOpenProfile={onOpenProfile} />
        <IssueList title={t("finance.export.warnings")} issues={review.warnings} onOpenReceipt={onOpenReceipt} onOpenProfile={onOpenProfile} />
        {review.history.length > 0 ? (
          <section className="export-history">
            <h3>{t("finance.export.history")}</h3>
            <ul>
              {review.history.map((entry) => (
                <li key={entry.id}>
                  <span>{entry.periodLabel}</span>
                  <span>{formatDateTime(entry.createdAt)}</span>
                  <span>{t("finance.export.historyReceipts", { count: entry.receiptCount })}</span>
                  <code title={entry.archiveHash}>{entry.archiveHash.slice(0, 16)}…</code>
                </li>
              ))}
            </ul>
          </section>
        ) : null}
        <p className="export-hint">{t("finance.export.disclaimer")}</p>
        <section className="export-procedure">
          <h3>{t("finance.export.procedureTitle")}</h3>
          <Button onClick={onProcedure} disabled={busy}>{t("finance.export.procedureTemplate")}</Button>
          {procedure ? <p role="status">{procedure === "saved" ? t("finance.export.procedureSaved") : t("finance.export.procedureFailed")}</p> : null}
        </section>
      </DialogFrame>
      {asking ? (
        <ConfirmDialog title={t("finance.export.changedOriginalTitle")} description={t("finance.export.changedOriginalText")}
                       confirmLabel={t("finance.export.changedOriginalConfirm")}
                       onCancel={() => setAsking(null)}
                       onConfirm={() => {
                         const action = asking;
                         setAsking(null);
                         if (action === "create") onCreate();
                         else onAdvisor();
                       }} />
      ) : null}
    </>
  );
}
