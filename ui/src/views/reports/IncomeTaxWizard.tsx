// The wizard of the private income-tax inputs: ten steps from taking over
// last year to checking and sending, with a live estimate beside them.
// It edits a copy; nothing is stored before a save.

import { useEffect, useRef, useState, type ReactNode } from "react";
import { errorText, invoke } from "../../client/invoke";
import { ConfirmDialog, fieldsValid } from "../../components/Dialog";
import { Button } from "../../components/Forms";
import { Assistant, useUnsavedGuard, type AssistantSection } from "../../components/Guard";
import { t } from "../../i18n";
import { CheckOutcomeView, isDesktop, passes, SendDialog, useCheck, type CheckOutcome } from "./elster";
import { IncomeTaxImport } from "./IncomeTaxImport";
import { EstimateLines, sendLines } from "./IncomeTaxSection";
import {
  emptyInputs, emptyPerson, lineLabel, missingLabel, setJoint, STEPS, stepOfMissing, stopText, TIPS_OF_STEP, tipText,
  type IncomeTaxInputs, type IncomeTaxPreview, type IncomeTaxReturn, type Person, type StepId,
} from "./incomeTaxModel";
import { Money } from "./parts";
import { PersonsStep, AddressStep, WagesStep, InsuranceStep, SpecialStep, ExtraordinaryStep, HouseholdStep, ChildrenStep } from "./incomeTaxSteps";
import { CheckValue, TextValue } from "./taxFields";

export interface StepProps {
  inputs: IncomeTaxInputs;
  change: (next: IncomeTaxInputs) => void;
  person: (which: "a" | "b", patch: Partial<Person>) => void;
  preview: IncomeTaxPreview | null;
  year: number;
  childBenefitCents: number;
}

const copy = <T,>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

export function IncomeTaxWizard({ year, initial, proposed, fromHandover, childBenefitCents, filed, onClose, onSaved, onSent }: {
  year: number; initial: IncomeTaxInputs | null; proposed: boolean; fromHandover: boolean; childBenefitCents: number; filed: boolean;
  onClose: () => void; onSaved: (reply: IncomeTaxReturn, stay: boolean) => void; onSent: () => void;
}) {
  const [inputs, setInputs] = useState<IncomeTaxInputs>(() => copy(initial ?? emptyInputs()));
  const [baseline, setBaseline] = useState(() => JSON.stringify(inputs));
  const [step, setStep] = useState(0);
  const [preview, setPreview] = useState<IncomeTaxPreview | null>(null);
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const form = useRef<HTMLFormElement>(null);
  const guard = useUnsavedGuard({ value: inputs, onClose, baseline });
  const check = useCheck(JSON.stringify(inputs));
  const desktop = isDesktop();
  const yearStop = Boolean(preview?.stops.includes("year"));

  useEffect(() => {
    let current = true;
    const timer = window.setTimeout(() => {
      invoke("income_tax_preview", { year, inputs: inputs as never }).then((reply) => {
        if (current) setPreview(reply as unknown as IncomeTaxPreview);
      }, () => {});
    }, 400);
    return () => { current = false; window.clearTimeout(timer); };
  }, [year, inputs]);

  const person = (which: "a" | "b", patch: Partial<Person>) => setInputs((old) => (which === "a"
    ? { ...old, personA: { ...old.personA, ...patch } }
    : { ...old, personB: { ...(old.personB ?? emptyPerson()), ...patch } }));
  const props: StepProps = { inputs, change: setInputs, person, preview, year, childBenefitCents };

  const currentValid = () => !form.current || fieldsValid(form.current);
  const moveTo = (index: number) => {
    if (index === step || index < 0 || index >= STEPS.length) return;
    if (!currentValid()) return;
    setStep(index);
  };

  const save = async (mode: "close" | "check") => {
    if (!currentValid()) return;
    setSaving(true);
    setSaveError(null);
    try {
      const reply = (await invoke("save_income_tax_inputs", { year, inputs: inputs as never })) as unknown as IncomeTaxReturn;
      setBaseline(JSON.stringify(inputs));
      onSaved(reply, mode === "check");
      if (mode === "check" && reply.stops.length === 0) {
        void check.run(async () => (await invoke("elster_check_income_tax", { year })) as unknown as CheckOutcome);
      }
    } catch (error) {
      setSaveError(errorText(error));
    } finally {
      setSaving(false);
    }
  };
  const remove = async () => {
    setDeleting(false);
    setSaving(true);
    try {
      const reply = (await invoke("save_income_tax_inputs", { year, inputs: null })) as unknown as IncomeTaxReturn;
      setBaseline(JSON.stringify(inputs));
      onSaved(reply, false);
    } catch (error) {
      setSaveError(errorText(error));
    } finally {
      setSaving(false);
    }
  };

  const missingSteps = new Set((preview?.missing ?? []).map(stepOfMissing));
  const tipsOf = (id: StepId) => {
    const codes = TIPS_OF_STEP[id];
    const tips = codes ? (preview?.tips ?? []).filter((tip) => codes.includes(tip.code)) : [];
    return tips.length > 0 ? <ul className="tax-tips">{tips.map((tip) => <li key={tip.code}>{tipText(tip)}</li>)}</ul> : null;
  };
  const stops = (preview?.stops ?? []).filter((stop) => stop !== "incomplete");
  const summary = (full: boolean) => {
    if (!preview) return <p>{t("reports.incomeTax.aside.loading")}</p>;
    const result = preview.estimate ? { code: "balance", cents: preview.estimate.balanceCents } : null;
    return (
      <>
        {preview.estimate && result ? (
          <>
            <p className="tax-result"><strong>{lineLabel(result)}</strong> <Money cents={Math.abs(result.cents)} /></p>
            {full ? <EstimateLines estimate={preview.estimate} /> : null}
            <p className="report-note">{t("reports.incomeTax.estimateNote")}</p>
          </>
        ) : <p>{t("reports.incomeTax.noEstimate")}</p>}
        {stops.map((stop) => <p key={stop} className="report-warning">{stopText(stop, year, [])}</p>)}
        <p>{preview.missing.length > 0 ? t("reports.incomeTax.aside.missing", { count: preview.missing.length }) : t("reports.incomeTax.aside.complete")}</p>
      </>
    );
  };

  const checkStep = (
    <>
      {summary(true)}
      {check.outcome ? <CheckOutcomeView outcome={check.outcome} accepted={t("reports.incomeTax.accepted")} /> : null}
      {preview && preview.missing.length > 0 ? (
        <>
          <h4>{t("reports.incomeTax.check.missingTitle")}</h4>
          <ul className="report-issues">
            {preview.missing.map((code) => (
              <li key={code}>{missingLabel(code)}{" "}
                <Button variant="quiet" onClick={() => moveTo(STEPS.indexOf(stepOfMissing(code)))}>{t("reports.incomeTax.check.goTo")}</Button>
              </li>
            ))}
          </ul>
        </>
      ) : null}
      <CheckValue label={t("reports.incomeTax.outOfScope")} checked={Boolean(inputs.outOfScope)}
                  onChange={(on) => setInputs((old) => { const { outOfScope: _o, ...rest } = old; return on ? { ...rest, outOfScope: true } : rest; })} />
      {saveError ? <p className="field-error" role="alert">{saveError}</p> : null}
    </>
  );

  const content: Record<StepId, ReactNode> = {
    start: (
      <>
        <p>{t("reports.incomeTax.privacy")}</p>
        {proposed && !fromHandover ? <p role="status">{t("reports.incomeTax.proposed", { year: year - 1 })}</p> : null}
        {fromHandover ? <p role="status">{t("reports.incomeTax.fromHandover")}</p> : null}
        <CheckValue label={t("reports.incomeTax.joint")} checked={Boolean(inputs.personB)} onChange={(on) => setInputs((old) => setJoint(old, on))} />
        {inputs.personB ? (
          <TextValue type="date" label={t("reports.incomeTax.marriedSince")} required value={inputs.marriedSince}
                     onChange={(value) => setInputs((old) => ({ ...old, marriedSince: value }))} />
        ) : null}
        <IncomeTaxImport {...props} onImported={setInputs} />
      </>
    ),
    persons: <PersonsStep {...props} />,
    address: <AddressStep {...props} />,
    wages: <><WagesStep {...props} />{tipsOf("wages")}</>,
    insurance: <InsuranceStep {...props} />,
    special: <><SpecialStep {...props} />{tipsOf("special")}</>,
    extraordinary: <ExtraordinaryStep {...props} />,
    household: <><HouseholdStep {...props} />{tipsOf("household")}</>,
    children: <><ChildrenStep {...props} />{tipsOf("children")}</>,
    check: checkStep,
  };

  const sections: AssistantSection[] = STEPS.map((id) => ({
    id, title: t(`reports.incomeTax.step.${id}`), intro: t(`reports.incomeTax.step.${id}Intro`, { year }),
    status: missingSteps.has(id) && id !== "check" ? "missing" : undefined, content: content[id],
  }));

  const actions = desktop && !yearStop ? (
    <>
      <Button shortcut="save" disabled={saving} onClick={() => void save("close")}>{t("reports.incomeTax.check.draft")}</Button>
      {passes(check.outcome)
        ? <Button variant="primary" disabled={saving} onClick={() => setSending(true)}>{t("reports.elster.send")}</Button>
        : <Button variant="primary" disabled={saving || check.running} onClick={() => void save("check")}>{t("reports.incomeTax.check.saveAndCheck")}</Button>}
    </>
  ) : <Button variant="primary" shortcut="save" disabled={saving} onClick={() => void save("close")}>{t("reports.incomeTax.save")}</Button>;

  const deletable = Boolean(initial) && !proposed && !fromHandover;
  return (
    <>
      <Assistant mode="steps" eyebrow={t("reports.incomeTax.eyebrow")} title={t("reports.incomeTax.dialogTitle", { year })} sections={sections}
                 step={step} onStep={moveTo} busy={saving} formId="income-tax-inputs" formRef={form} onInput={guard.trackInput}
                 onClose={() => guard.close()} actions={actions}
                 aside={step < STEPS.length - 1 ? <div className="tax-aside"><h4>{t("reports.incomeTax.aside.title")}</h4>{summary(false)}</div> : undefined}
                 secondary={deletable ? <Button variant="quiet" className="danger-button" disabled={saving} onClick={() => setDeleting(true)}>
                   {t("reports.incomeTax.deleteInputs")}</Button> : undefined} />
      {guard.element}
      {deleting ? (
        <ConfirmDialog title={t("reports.incomeTax.deleteTitle")} description={t("reports.incomeTax.deleteDescription")} destructive
                       confirmLabel={t("reports.incomeTax.deleteInputs")} cancelLabel={t("reports.elster.cancel")}
                       onConfirm={() => void remove()} onCancel={() => setDeleting(false)} />
      ) : null}
      {sending ? (
        <SendDialog title={t("reports.incomeTax.sendTitle", { year })} correction={filed} lines={sendLines(year, preview?.estimate ?? null)}
                    confirmation={t("reports.incomeTax.responsibility")} onClose={() => setSending(false)}
                    send={async (pin) => {
                      await invoke("elster_send_income_tax", { year, pin });
                      setSending(false);
                      onSent();
                    }} />
      ) : null}
    </>
  );
}
