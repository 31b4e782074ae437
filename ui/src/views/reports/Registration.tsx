// Applying for a tax number: the overview's entry while the business has
// none, and the six-step questionnaire that ELSTER checks before it is sent.
// The answers are never stored; they live in the dialog.

import { useEffect, useState, type ReactNode } from "react";
import type { Rec } from "../../client/commands";
import { invoke } from "../../client/invoke";
import { Button, Field } from "../../components/Forms";
import { Assistant, useUnsavedGuard, type AssistantSection } from "../../components/Guard";
import { NumberField } from "../../components/NumberField";
import { t } from "../../i18n";
import { useReadOnly, useShell } from "../../shell/context";
import { CheckOutcomeView, FilingsList, isDesktop, passes, SendDialog, useCheck, useFilings, type CheckOutcome } from "./elster";
import { RELIGIONS } from "./incomeTaxModel";
import {
  emptyAddress, emptyRegistrationPerson, initialRegistration, missingSteps, REGISTRATION_STEPS, withSpouse,
  type Registration, type RegistrationAddress, type RegistrationPerson,
} from "./registrationModel";
import { CheckValue, SelectValue, TextValue } from "./taxFields";

const blankFree = (text: string) => text.trim() !== "";

export function RegistrationEntry() {
  const shell = useShell();
  const readOnly = useReadOnly();
  const invoiceProfile = (shell.snapshot.settings.invoiceProfile ?? {}) as Rec;
  const [open, setOpen] = useState(false);
  const [sends, setSends] = useState(0);
  const filings = useFilings("registration", null, sends);
  const hasNumber = blankFree(String(invoiceProfile.taxNumber ?? "")) || blankFree(String(invoiceProfile.vatId ?? ""));
  if (hasNumber) return null;
  const latest = filings.length > 0 ? [filings[filings.length - 1]!] : [];
  return (
    <section className="report-section" aria-label={t("reports.registration.label")}>
      <h2>{t("reports.registration.label")}</h2>
      <p className="report-card-detail">{t("reports.registration.lead")}</p>
      <FilingsList filings={latest} sentence="reports.registration.sent" />
      {!isDesktop() ? <p className="report-note">{t("reports.elster.desktopOnly")}</p>
        : !readOnly && filings.length === 0 ? <Button variant="primary" onClick={() => setOpen(true)}>{t("reports.registration.open")}</Button> : null}
      {open ? <RegistrationDialog onClose={() => setOpen(false)} onSent={() => { setOpen(false); setSends((count) => count + 1); }} /> : null}
    </section>
  );
}

function PersonForm({ value, onChange }: { value: RegistrationPerson; onChange: (value: RegistrationPerson) => void }) {
  const set = (patch: Partial<RegistrationPerson>) => onChange({ ...value, ...patch });
  return (
    <>
      <SelectValue label={t("reports.registration.salutation")} value={value.salutation} onChange={(salutation) => set({ salutation })}
                   options={[["", t("reports.registration.salutationNone")], ["2", t("reports.registration.salutationMs")], ["1", t("reports.registration.salutationMr")]]} />
      <TextValue label={t("reports.registration.personTitle")} maxLength={30} value={value.title} onChange={(title) => set({ title })} />
      <TextValue label={t("reports.incomeTax.firstName")} required maxLength={72} value={value.firstName} onChange={(firstName) => set({ firstName })} />
      <TextValue label={t("reports.incomeTax.lastName")} required maxLength={72} value={value.lastName} onChange={(lastName) => set({ lastName })} />
      <TextValue label={t("reports.registration.birthName")} maxLength={72} value={value.birthName} onChange={(birthName) => set({ birthName })} />
      <TextValue type="date" label={t("reports.incomeTax.birthDate")} required value={value.birthDate} onChange={(birthDate) => set({ birthDate })} />
      <TextValue label={t("reports.incomeTax.idNumber")} required maxLength={11} hint={t("reports.incomeTax.help.idNumber")} value={value.idNumber}
                 onChange={(idNumber) => set({ idNumber: idNumber.replace(/\D/g, "") })} />
      <SelectValue label={t("reports.registration.religion")} value={value.religion || "11"} onChange={(religion) => set({ religion })}
                   options={RELIGIONS.map(([code, name]) => [code, code === "11" ? t("reports.incomeTax.religionNone") : name])} />
      <TextValue label={t("reports.incomeTax.occupation")} maxLength={51} value={value.profession} onChange={(profession) => set({ profession })} />
    </>
  );
}

function AddressForm({ value, onChange }: { value: RegistrationAddress; onChange: (value: RegistrationAddress) => void }) {
  const set = (patch: Partial<RegistrationAddress>) => onChange({ ...value, ...patch });
  return (
    <>
      <TextValue label={t("reports.registration.street")} maxLength={72} value={value.street} onChange={(street) => set({ street })} />
      <TextValue label={t("reports.registration.houseNumber")} maxLength={24} value={value.houseNumber} onChange={(houseNumber) => set({ houseNumber })} />
      <TextValue label={t("reports.registration.postcode")} required maxLength={5} value={value.postcode} onChange={(postcode) => set({ postcode: postcode.replace(/\D/g, "") })} />
      <TextValue label={t("reports.registration.city")} required maxLength={72} value={value.city} onChange={(city) => set({ city })} />
    </>
  );
}

function Euros({ label, value, onChange, signed = false, hint }: { label: string; value: number | undefined; onChange: (value: number) => void; signed?: boolean; hint?: ReactNode }) {
  return (
    <Field label={label}>{(id) => (
      <>
        <NumberField id={id} value={value ?? 0} min={signed ? -100_000_000 : 0} max={100_000_000} maximumFractionDigits={0} emptyWhenZero touch={signed}
                     onValueChange={(entered) => onChange(Math.round(entered))} />
        {hint ? <p className="field-hint">{hint}</p> : null}
      </>
    )}</Field>
  );
}

export function RegistrationDialog({ onClose, onSent }: { onClose: () => void; onSent: () => void }) {
  const shell = useShell();
  const profile = (shell.snapshot.settings.accountingProfile ?? {}) as Rec;
  const invoiceProfile = (shell.snapshot.settings.invoiceProfile ?? {}) as Rec;
  const [answers, setAnswers] = useState<Registration>(() => initialRegistration(invoiceProfile, profile));
  const [step, setStep] = useState(0);
  const [offices, setOffices] = useState<{ number: string; name: string }[]>([]);
  const [sending, setSending] = useState(false);
  const guard = useUnsavedGuard({ value: answers, onClose });
  const check = useCheck(JSON.stringify(answers));
  useEffect(() => {
    let current = true;
    invoke("elster_tax_offices", {}).then((list) => { if (current) setOffices(list as unknown as { number: string; name: string }[]); }, () => {});
    return () => { current = false; };
  }, []);
  const set = (patch: Partial<Registration>) => setAnswers((old) => ({ ...old, ...patch }));
  const without = (...keys: (keyof Registration)[]) => setAnswers((old) => {
    const next = { ...old };
    for (const key of keys) delete next[key];
    return next;
  });
  const missing = missingSteps(answers);
  const moveTo = (index: number) => {
    if (index === step || index < 0 || index >= REGISTRATION_STEPS.length) return;
    check.clear();
    setStep(index);
  };
  const runCheck = () => void check.run(async () => (await invoke("elster_check_registration", { registration: answers } as never)) as unknown as CheckOutcome);
  const officeName = offices.find((office) => office.number === answers.office)?.name ?? answers.office;
  const smallAndLow = answers.smallBusiness && answers.turnoverFirstYear * 100 <= 2_500_000;

  const content: Record<(typeof REGISTRATION_STEPS)[number], ReactNode> = {
    person: (
      <>
        <PersonForm value={answers.person} onChange={(person) => set({ person })} />
        <AddressForm value={answers.address} onChange={(address) => set({ address })} />
        <CheckValue label={t("reports.registration.moved")} checked={Boolean(answers.previousAddress)}
                    onChange={(on) => (on ? set({ previousAddress: emptyAddress() }) : setAnswers((old) => { const { previousAddress: _p, ...rest } = old; return { ...rest, movedIn: "" }; }))} />
        {answers.previousAddress ? (
          <>
            <TextValue type="date" label={t("reports.registration.movedIn")} required value={answers.movedIn} onChange={(movedIn) => set({ movedIn })} />
            <fieldset className="tax-person"><legend>{t("reports.registration.previousAddress")}</legend>
              <AddressForm value={answers.previousAddress} onChange={(previousAddress) => set({ previousAddress })} /></fieldset>
          </>
        ) : null}
      </>
    ),
    family: (
      <>
        <SelectValue label={t("reports.registration.marital")} value={answers.maritalStatus}
                     onChange={(maritalStatus) => setAnswers((old) => {
                       const next = { ...old, maritalStatus };
                       if (withSpouse(maritalStatus)) next.spouse = old.spouse ?? emptyRegistrationPerson(); else delete next.spouse;
                       return next;
                     })}
                     options={[["", t("reports.registration.marital.single")], ["002", t("reports.registration.marital.married")],
                       ["003", t("reports.registration.marital.separated")], ["004", t("reports.registration.marital.divorced")], ["005", t("reports.registration.marital.widowed")]]} />
        {answers.maritalStatus ? <TextValue type="date" label={t("reports.registration.maritalSince")} required value={answers.maritalSince}
                                            onChange={(maritalSince) => set({ maritalSince })} /> : null}
        {answers.spouse ? (
          <fieldset className="tax-person"><legend>{t("reports.registration.spouse")}</legend>
            <PersonForm value={answers.spouse} onChange={(spouse) => set({ spouse })} /></fieldset>
        ) : null}
      </>
    ),
    business: (
      <>
        <Field label={t("reports.registration.office")}>{(id) => (
          <>
            <select id={id} className="form-control" required value={answers.office} onChange={(event) => set({ office: event.target.value })}>
              <option value="">{t("reports.registration.officeChoose")}</option>
              {answers.office && !offices.some((office) => office.number === answers.office) ? <option value={answers.office}>{answers.office}</option> : null}
              {offices.map((office) => <option key={office.number} value={office.number}>{office.name} ({office.number})</option>)}
            </select>
            <p className="field-hint">{t("reports.registration.officeHint")}</p>
          </>
        )}</Field>
        <SelectValue label={t("reports.registration.activity")} value={answers.activity} onChange={(activity) => set({ activity })}
                     options={[["profession", t("reports.registration.activity.profession")], ["trade", t("reports.registration.activity.trade")],
                       ["self-employed", t("reports.registration.activity.selfEmployed")]]} />
        <TextValue type="date" label={t("reports.registration.startDate")} required hint={t("reports.registration.startDateHint")} value={answers.startDate}
                   onChange={(startDate) => set({ startDate })} />
        <TextValue label={t("reports.registration.description")} required maxLength={200} hint={t("reports.registration.descriptionHint")} value={answers.description}
                   onChange={(description) => set({ description })} />
        <TextValue label={t("reports.registration.businessName")} maxLength={120} value={answers.businessName} onChange={(businessName) => set({ businessName })} />
        <TextValue label={t("reports.registration.website")} maxLength={128} value={answers.website} onChange={(website) => set({ website })} />
        <CheckValue label={t("reports.registration.elsewhere")} checked={Boolean(answers.businessAddress)}
                    onChange={(on) => (on ? set({ businessAddress: emptyAddress() }) : without("businessAddress"))} />
        {answers.businessAddress ? (
          <fieldset className="tax-person"><legend>{t("reports.registration.businessAddress")}</legend>
            <AddressForm value={answers.businessAddress} onChange={(businessAddress) => set({ businessAddress })} /></fieldset>
        ) : null}
        <CheckValue label={t("reports.registration.earlier")} checked={answers.earlierBusiness !== undefined}
                    onChange={(on) => (on ? set({ earlierBusiness: "" }) : without("earlierBusiness", "earlierTaxNumber"))} />
        {answers.earlierBusiness !== undefined ? (
          <>
            <TextValue label={t("reports.registration.earlierKind")} maxLength={100} value={answers.earlierBusiness} onChange={(earlierBusiness) => set({ earlierBusiness })} />
            <TextValue label={t("reports.registration.earlierTaxNumber")} maxLength={20} value={answers.earlierTaxNumber} onChange={(earlierTaxNumber) => set({ earlierTaxNumber })} />
          </>
        ) : null}
      </>
    ),
    money: (
      <>
        <TextValue label={t("reports.registration.iban")} required maxLength={34} hint={t("reports.registration.ibanHint")} value={answers.iban} onChange={(iban) => set({ iban })} />
        <Euros label={t("reports.registration.profitFirst")} signed hint={t("reports.registration.profitHint")} value={answers.profitFirstYear} onChange={(profitFirstYear) => set({ profitFirstYear })} />
        <Euros label={t("reports.registration.profitNext")} signed value={answers.profitNextYear} onChange={(profitNextYear) => set({ profitNextYear })} />
        <Euros label={t("reports.registration.wagesFirst")} hint={t("reports.registration.wagesHint")} value={answers.wagesFirstYear}
               onChange={(wagesFirstYear) => (wagesFirstYear ? set({ wagesFirstYear }) : without("wagesFirstYear"))} />
        <Euros label={t("reports.registration.wagesNext")} value={answers.wagesNextYear} onChange={(wagesNextYear) => (wagesNextYear ? set({ wagesNextYear }) : without("wagesNextYear"))} />
      </>
    ),
    vat: (
      <>
        <Euros label={t("reports.registration.turnoverFirst")} hint={t("reports.registration.turnoverHint")} value={answers.turnoverFirstYear}
               onChange={(turnoverFirstYear) => set({ turnoverFirstYear })} />
        <Euros label={t("reports.registration.turnoverNext")} value={answers.turnoverNextYear} onChange={(turnoverNextYear) => set({ turnoverNextYear })} />
        <CheckValue label={t("reports.registration.smallBusiness")} checked={answers.smallBusiness} onChange={(smallBusiness) => set({ smallBusiness })} />
        <p className="field-hint">{t(answers.smallBusiness ? "reports.registration.smallBusinessHint" : "reports.registration.waiverHint")}</p>
        {!smallAndLow ? (
          <>
            <Euros label={t("reports.registration.vatPayable")} hint={t("reports.registration.vatPayableHint")} value={answers.vatPayable} onChange={(vatPayable) => set({ vatPayable })} />
            <CheckValue label={t("reports.registration.cashBasis")} checked={answers.cashBasis} onChange={(cashBasis) => set({ cashBasis })} />
          </>
        ) : null}
        <CheckValue label={t("reports.registration.requestVatId")} checked={answers.requestVatId} onChange={(requestVatId) => set({ requestVatId })} />
      </>
    ),
    send: (
      <>
        <p>{t("reports.registration.sendIntro")}</p>
        <Button onClick={runCheck} disabled={check.running}>{check.running ? t("reports.vat.elsterChecking") : t("reports.registration.check")}</Button>
        {check.outcome ? <CheckOutcomeView outcome={check.outcome} accepted={t("reports.registration.accepted")} /> : null}
      </>
    ),
  };
  const sections: AssistantSection[] = REGISTRATION_STEPS.map((id) => ({
    id, title: t(`reports.registration.step.${id}`), intro: t(`reports.registration.intro.${id}`), status: missing.has(id) ? "missing" : undefined, content: content[id],
  }));
  return (
    <>
      <Assistant mode="steps" eyebrow={t("reports.registration.eyebrow")} title={t("reports.registration.title.dialog")} sections={sections} step={step} onStep={moveTo}
                 onInput={guard.trackInput} onClose={() => guard.close()}
                 actions={<Button variant="primary" disabled={!passes(check.outcome)} onClick={() => setSending(true)}>{t("reports.registration.send")}</Button>} />
      {guard.element}
      {sending ? (
        <SendDialog title={t("reports.registration.sendTitle")} correction={false} confirmation={t("reports.registration.confirm")} onClose={() => setSending(false)}
                    lines={[{ key: "line", text: t("reports.registration.sendLine", { name: `${answers.person.firstName} ${answers.person.lastName}`.trim(), office: officeName }) }]}
                    send={async (pin) => {
                      await invoke("elster_send_registration", { registration: answers, pin } as never);
                      setSending(false);
                      onSent();
                    }} />
      ) : null}
    </>
  );
}
