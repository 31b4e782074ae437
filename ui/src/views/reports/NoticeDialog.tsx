// Recording a tax notice by hand (or one fetched from ELSTER), editing it and
// removing it. A notice is an event: an edit records a new one that replaces
// the old.

import { useState } from "react";
import { invoke } from "../../client/invoke";
import { ConfirmDialog, DialogFrame } from "../../components/Dialog";
import { Button, Field } from "../../components/Forms";
import { NumberField } from "../../components/NumberField";
import { t } from "../../i18n";
import { taxName, type RecordedNotice } from "./TaxCalendar";
import { useAction } from "./parts";
import { MoneyInput, SelectValue, TextValue } from "./taxFields";

export interface FetchedNotice { tax: string; year: number | null; dated: string | null; document: string }

type Assessment = RecordedNotice["assessment"] & { balanceDue?: string | null; prepayments?: { due: string; cents: number }[] };

const LIMIT = 100_000_000;
const fullDate = (text: string | null | undefined) => /^\d{4}-\d{2}-\d{2}$/.test(text ?? "");

export function NoticeDialog({ edited, fetched, year, onClose, onSaved, onOpenDocument }: {
  edited: RecordedNotice | null; fetched: FetchedNotice | null; year: number; onClose: () => void; onSaved: () => void;
  onOpenDocument: (name: string) => void;
}) {
  const [value, setValue] = useState<Assessment>(() => (edited ? { ...edited.assessment } : {
    tax: fetched?.tax ?? "income", year: fetched?.year ?? year, dated: fetched?.dated ?? "", assessedCents: 0,
    ...(fetched ? { document: fetched.document } : {}),
  }));
  const [assessedGiven, setAssessedGiven] = useState(Boolean(edited));
  const { busy, failure, run } = useAction();
  const [removing, setRemoving] = useState(false);
  const set = (patch: Partial<Assessment>) => setValue((old) => ({ ...old, ...patch }));
  const measure = value.tax === "trade-measure";
  const withPrepayments = value.tax === "income" || value.tax === "trade";
  const balance = value.balanceCents ?? 0;
  const prepayments = value.prepayments ?? [];
  const minimum = value.tax === "vat" ? -LIMIT * 100 : 0;
  const ready = fullDate(value.dated) && assessedGiven && value.assessedCents >= minimum && (measure || balance <= 0 || fullDate(value.balanceDue))
    && (!withPrepayments || prepayments.every((row) => fullDate(row.due) && row.cents >= 0));

  const record = (assessment: Assessment | null) => run(async () => {
    await invoke("record_assessment", { assessment, replaces: edited?.eventId ?? null } as never);
    onSaved();
  });
  const save = () => {
    const assessment: Assessment = { tax: value.tax, year: value.year, dated: value.dated, assessedCents: value.assessedCents };
    if (value.document) assessment.document = value.document;
    if (!measure && balance !== 0) assessment.balanceCents = balance;
    if (!measure && balance > 0) assessment.balanceDue = value.balanceDue ?? null;
    if (withPrepayments && prepayments.length > 0) assessment.prepayments = prepayments;
    void record(assessment);
  };
  const setRow = (index: number, patch: Partial<{ due: string; cents: number }>) =>
    set({ prepayments: prepayments.map((row, at) => (at === index ? { ...row, ...patch } : row)) });

  return (
    <>
      <DialogFrame portal busy={busy} dismissible={!busy} title={t(edited ? "reports.assessment.editTitle" : "reports.assessment.title")} onClose={onClose}
                   closeLabel={t("reports.elster.cancel")}
                   form={{ onSubmit: (event) => { event.preventDefault(); if (ready && !busy) save(); } }}
                   footer={(
                     <>
                       {edited ? <Button className="danger-button" disabled={busy} onClick={() => setRemoving(true)}>{t("reports.assessment.remove")}</Button> : null}
                       <Button disabled={busy} onClick={onClose}>{t("reports.elster.cancel")}</Button>
                       <Button type="submit" variant="primary" disabled={busy || !ready}>{t("reports.assessment.save")}</Button>
                     </>
                   )}>
        <p>{t("reports.assessment.intro")}</p>
        {value.document ? <Button variant="quiet" onClick={() => onOpenDocument(value.document!)}>{t("reports.calendar.openNotice")}</Button> : null}
        <SelectValue label={t("reports.assessment.tax")} value={value.tax} onChange={(tax) => set({ tax })}
                     options={[["income", taxName("income")], ["vat", taxName("vat")], ["trade", t("reports.assessment.taxTrade")],
                       ["trade-measure", t("reports.assessment.taxTradeMeasure")]]} />
        <Field label={t("reports.assessment.year")}>{(id) => (
          <NumberField id={id} value={value.year} min={2000} max={2100} maximumFractionDigits={0} required onValueChange={(entered) => set({ year: entered })} />
        )}</Field>
        {value.year !== year ? <p className="report-note">{t("reports.assessment.otherYear", { year })}</p> : null}
        <TextValue type="date" label={t("reports.assessment.dated")} required hint={t("reports.assessment.datedHint")} value={value.dated}
                   onChange={(dated) => set({ dated })} />
        <Field label={t(measure ? "reports.assessment.measure" : "reports.assessment.assessed")}>{(id) => (
          <NumberField id={id} value={assessedGiven ? value.assessedCents / 100 : null} min={minimum / 100} max={LIMIT} minimumFractionDigits={2}
                       maximumFractionDigits={2} required onValueChange={(euros) => { setAssessedGiven(true); set({ assessedCents: Math.round(euros * 100) }); }} />
        )}</Field>
        {!measure ? (
          <>
            <Field label={t("reports.assessment.balance")}>{(id) => (
              <>
                <NumberField id={id} value={balance / 100} min={-LIMIT} max={LIMIT} minimumFractionDigits={2} maximumFractionDigits={2} emptyWhenZero
                             onValueChange={(euros) => set({ balanceCents: Math.round(euros * 100) })} />
                <p className="field-hint">{t("reports.assessment.balanceHint")}</p>
              </>
            )}</Field>
            {balance > 0 ? <TextValue type="date" label={t("reports.assessment.balanceDue")} required value={value.balanceDue}
                                      onChange={(balanceDue) => set({ balanceDue })} /> : null}
          </>
        ) : null}
        {withPrepayments ? (
          <fieldset className="tax-entries">
            <legend>{t("reports.assessment.prepayments")}</legend>
            <p className="field-hint">{t("reports.assessment.prepaymentsHint")}</p>
            {prepayments.map((row, index) => (
              <div key={index} className="tax-entry">
                <TextValue type="date" label={t("reports.assessment.prepaymentDue")} required value={row.due} onChange={(due) => setRow(index, { due })} />
                <MoneyInput label={t("reports.assessment.prepaymentAmount")} cents={row.cents} onChange={(cents) => setRow(index, { cents })} />
                <Button variant="quiet" onClick={() => set({ prepayments: prepayments.filter((_, at) => at !== index) })}>{t("reports.assessment.removePrepayment")}</Button>
              </div>
            ))}
            {prepayments.length < 40
              ? <Button onClick={() => set({ prepayments: [...prepayments, { due: "", cents: 0 }] })}>{t("reports.assessment.addPrepayment")}</Button> : null}
          </fieldset>
        ) : null}
        {failure ? <p className="field-error" role="alert">{failure}</p> : null}
      </DialogFrame>
      {removing ? (
        <ConfirmDialog title={t("reports.assessment.removeTitle")} description={t("reports.assessment.removeDescription")} destructive
                       confirmLabel={t("reports.assessment.remove")} onCancel={() => setRemoving(false)}
                       onConfirm={() => { setRemoving(false); void record(null); }} />
      ) : null}
    </>
  );
}
