// The steps of the income-tax wizard between taking over and checking:
// persons, address, wages, insurance, special expenses, illness and
// disability, household services and children.

import type { ReactNode } from "react";
import { Button } from "../../components/Forms";
import { t } from "../../i18n";
import {
  cleanIdNumber, INSURANCE_ALWAYS, INSURANCE_EMPLOYEE, RELIGIONS,
  type Child, type Commute, type Craftsman, type Disability, type Donation, type Entry, type IllnessCost, type InsuranceAmount, type Person, type Wages,
} from "./incomeTaxModel";
import type { StepProps } from "./IncomeTaxWizard";
import { CheckValue, EntryList, LabelAndAmount, MoneyInput, SelectValue, TextValue, WholeInput } from "./taxFields";

type Which = "a" | "b";

/** Person A, and person B when joint, each under its heading when there are two. */
function PerPerson({ inputs, render }: { inputs: StepProps["inputs"]; render: (which: Which, person: Person) => ReactNode }) {
  if (!inputs.personB) return <>{render("a", inputs.personA)}</>;
  return (
    <>
      <fieldset className="tax-person"><legend>{t("reports.incomeTax.personA")}</legend>{render("a", inputs.personA)}</fieldset>
      <fieldset className="tax-person"><legend>{t("reports.incomeTax.personB")}</legend>{render("b", inputs.personB)}</fieldset>
    </>
  );
}

const ID_PROBLEMS: Record<string, string> = {
  taxNumber: "reports.incomeTax.idProblem.taxNumber", length: "reports.incomeTax.idProblem.length", checkDigit: "reports.incomeTax.idProblem.checkDigit",
};

export function idProblem(preview: StepProps["preview"], who: string): string | null {
  const problem = preview?.idProblems.find((entry) => entry.person === who);
  return problem ? t(ID_PROBLEMS[problem.problem] ?? "reports.incomeTax.idProblem.length") : null;
}

export function PersonsStep({ inputs, person, preview }: StepProps) {
  return (
    <PerPerson inputs={inputs} render={(which, value) => (
      <>
        <TextValue label={t("reports.incomeTax.firstName")} required value={value.firstName} onChange={(firstName) => person(which, { firstName })} />
        <TextValue label={t("reports.incomeTax.lastName")} required value={value.lastName} onChange={(lastName) => person(which, { lastName })} />
        <TextValue label={t("reports.incomeTax.personTitle")} value={value.title} onChange={(title) => person(which, { title })} />
        <TextValue label={t("reports.incomeTax.idNumber")} required maxLength={15} value={value.idNumber} hint={t("reports.incomeTax.help.idNumber")}
                   error={idProblem(preview, which)} onChange={(text) => person(which, { idNumber: cleanIdNumber(text) })} />
        <TextValue type="date" label={t("reports.incomeTax.birthDate")} required value={value.birthDate} onChange={(birthDate) => person(which, { birthDate })} />
        <SelectValue label={t("reports.incomeTax.religion")} value={value.religion || "11"} onChange={(religion) => person(which, { religion })}
                     options={RELIGIONS.map(([code, name]) => [code, code === "11" ? t("reports.incomeTax.religionNone") : name])} />
        <TextValue label={t("reports.incomeTax.occupation")} value={value.occupation} onChange={(occupation) => person(which, { occupation })} />
      </>
    )} />
  );
}

export function AddressStep({ inputs, change, preview }: StepProps) {
  const set = (patch: Partial<StepProps["inputs"]>) => change({ ...inputs, ...patch });
  return (
    <>
      <TextValue label={t("reports.incomeTax.street")} required value={inputs.street} onChange={(street) => set({ street })} />
      <TextValue label={t("reports.incomeTax.houseNumber")} required maxLength={9} value={inputs.houseNumber} onChange={(houseNumber) => set({ houseNumber })} />
      <TextValue label={t("reports.incomeTax.houseNumberSuffix")} maxLength={9} value={inputs.houseNumberSuffix}
                 onChange={(houseNumberSuffix) => set({ houseNumberSuffix })} />
      <TextValue label={t("reports.incomeTax.postcode")} required maxLength={5} value={inputs.postcode} onChange={(postcode) => set({ postcode })} />
      <TextValue label={t("reports.incomeTax.city")} required value={inputs.city} onChange={(city) => set({ city })} />
      <TextValue label={t("reports.incomeTax.iban")} required maxLength={34} value={inputs.iban} hint={t("reports.incomeTax.help.iban")}
                 onChange={(iban) => set({ iban: iban.toUpperCase() })} />
      <TextValue label={t("reports.incomeTax.phone")} value={inputs.phone} onChange={(phone) => set({ phone })} />
      {inputs.personB ? <CheckValue label={t("reports.incomeTax.accountOfB")} checked={Boolean(inputs.accountOfB)} onChange={(accountOfB) => set({ accountOfB })} /> : null}
      <div className="tax-panel">
        {inputs.taxNumber ? (
          <>
            <p>{t("reports.incomeTax.taxNumberElster", { number: inputs.taxNumber, office: inputs.taxNumber.slice(0, 4) })}</p>
            <Button onClick={() => { const { taxNumber: _n, ...rest } = inputs; change(rest); }}>{t("reports.incomeTax.taxNumberUseBusiness")}</Button>
          </>
        ) : preview?.businessTaxNumber ? <p>{t("reports.incomeTax.taxNumberBusiness", { number: preview.businessTaxNumber })}</p>
          : <p className="report-warning" role="alert">{t("reports.incomeTax.taxNumberMissing")}</p>}
        <p className="field-hint">{t("reports.incomeTax.help.taxNumber")}</p>
      </div>
    </>
  );
}

const line = (number: string) => t("reports.incomeTax.lineHint", { line: number });

function CommuteRow({ value, change }: { value: Commute; change: (value: Commute) => void }) {
  const dated = (key: "from" | "to", text: string) => {
    const next = { ...value };
    if (text) next[key] = text; else delete next[key];
    change(next);
  };
  return (
    <>
      {value.employer ? <h5>{value.employer}</h5> : null}
      <TextValue label={t("reports.incomeTax.commutePlace")} required value={value.place} onChange={(place) => change({ ...value, place })} />
      <TextValue type="date" label={t("reports.incomeTax.commuteFrom")} value={value.from} onChange={(text) => dated("from", text)} />
      <TextValue type="date" label={t("reports.incomeTax.commuteTo")} value={value.to} onChange={(text) => dated("to", text)} />
      <WholeInput label={t("reports.incomeTax.commuteDays")} max={366} value={value.days} onChange={(days) => change({ ...value, days })} />
      <WholeInput label={t("reports.incomeTax.commuteKilometers")} max={1000} value={value.kilometers} onChange={(kilometers) => change({ ...value, kilometers })} />
      <WholeInput label={t("reports.incomeTax.commuteCarKilometers")} max={value.kilometers > 0 ? value.kilometers : 1000} value={value.carKilometers ?? 0}
                  hint={t("reports.incomeTax.commuteCarHint")}
                  onChange={(carKilometers) => { const { carKilometers: _c, ...rest } = value; change(carKilometers ? { ...rest, carKilometers } : rest); }} />
    </>
  );
}

const without = <T extends object, K extends keyof T>(value: T, key: K, keep: boolean): T => {
  if (keep) return value;
  const next = { ...value };
  delete next[key];
  return next;
};

export function WagesStep({ inputs, person }: StepProps) {
  const joint = Boolean(inputs.personB);
  return (
    <PerPerson inputs={inputs} render={(which, value) => {
      const wages = value.wages ?? null;
      const set = (patch: Partial<Wages>) => person(which, { wages: { ...wages!, ...patch } });
      return (
        <>
          <CheckValue label={t("reports.incomeTax.hasWages")} checked={Boolean(wages)}
                      onChange={(on) => person(which, { wages: on ? { taxClass: joint ? 4 : 1, grossCents: 0, wageTaxCents: 0 } : null })} />
          {wages ? (
            <>
              <p className="field-hint">{t("reports.incomeTax.wagesHint")}</p>
              <SelectValue label={t("reports.incomeTax.taxClass")} value={String(wages.taxClass || 1)} onChange={(text) => set({ taxClass: Number(text) })}
                           options={["1", "2", "3", "4", "5"].map((n) => [n, n])} />
              <MoneyInput label={t("reports.incomeTax.gross")} hint={line("3")} cents={wages.grossCents} onChange={(grossCents) => set({ grossCents })} />
              <MoneyInput label={t("reports.incomeTax.wageTax")} hint={line("4")} cents={wages.wageTaxCents} onChange={(wageTaxCents) => set({ wageTaxCents })} />
              <MoneyInput label={t("reports.incomeTax.wagesSolidarity")} hint={line("5")} cents={wages.solidarityCents}
                          onChange={(solidarityCents) => set({ solidarityCents })} />
              <MoneyInput label={t("reports.incomeTax.churchTax")} hint={line("6")} cents={wages.churchTaxCents} onChange={(churchTaxCents) => set({ churchTaxCents })} />
              {joint ? <MoneyInput label={t("reports.incomeTax.partnerChurchTax")} hint={line("7")} cents={wages.partnerChurchTaxCents}
                                   onChange={(partnerChurchTaxCents) => set({ partnerChurchTaxCents })} /> : null}
              <EntryList<Commute> title={t("reports.incomeTax.commutes")} hint={t("reports.incomeTax.help.commutes")} rows={wages.commutes}
                                  blank={() => ({ place: "", days: 0, kilometers: 0 })} onChange={(commutes) => set({ commutes })}
                                  row={(row, changeRow) => <CommuteRow value={row} change={changeRow} />} />
              <MoneyInput label={t("reports.incomeTax.commuteTaxFree")} cents={wages.commuteTaxFreeCents}
                          onChange={(cents) => person(which, { wages: without({ ...wages, commuteTaxFreeCents: cents }, "commuteTaxFreeCents", cents > 0) })} />
              <MoneyInput label={t("reports.incomeTax.commuteFlatTaxed")} cents={wages.commuteFlatTaxedCents}
                          onChange={(cents) => person(which, { wages: without({ ...wages, commuteFlatTaxedCents: cents }, "commuteFlatTaxedCents", cents > 0) })} />
              <WholeInput label={t("reports.incomeTax.homeOfficeDays")} max={366} value={wages.homeOfficeDays ?? 0}
                          onChange={(days) => person(which, { wages: without({ ...wages, homeOfficeDays: days }, "homeOfficeDays", days > 0) })} />
              <TextValue label={t("reports.incomeTax.unionName")} value={wages.unionFees?.label}
                         onChange={(label) => person(which, { wages: label ? { ...wages, unionFees: { label, cents: wages.unionFees?.cents ?? 0 } }
                           : without(wages, "unionFees", false) })} />
              {wages.unionFees?.label ? <MoneyInput label={t("reports.incomeTax.unionFees")} cents={wages.unionFees.cents}
                                                    onChange={(cents) => set({ unionFees: { label: wages.unionFees!.label, cents } })} /> : null}
              <EntryList<Entry> title={t("reports.incomeTax.workExpenses")} rows={wages.expenses} blank={() => ({ label: "", cents: 0 })}
                                onChange={(expenses) => set({ expenses })} row={(row, changeRow) => <LabelAndAmount value={row} onChange={changeRow} />} />
            </>
          ) : null}
        </>
      );
    }} />
  );
}

const INSURANCE_LABEL: Record<InsuranceAmount, [string, string?]> = {
  pensionEmployeeCents: ["pensionEmployee", "23a"], pensionEmployerCents: ["pensionEmployer", "22a"], healthEmployeeCents: ["healthEmployee", "25"],
  careEmployeeCents: ["careEmployee", "26"], unemploymentCents: ["unemployment", "27"], healthSubsidyCents: ["healthSubsidy"], careSubsidyCents: ["careSubsidy"],
  professionalPensionCents: ["professionalPension"], pensionOwnCents: ["pensionOwn"], ruerupCents: ["ruerup"], statutoryHealthCents: ["statutoryHealth"],
  statutorySickPayCents: ["statutorySickPay"], statutoryCareCents: ["statutoryCare"], statutoryExtraCents: ["statutoryExtra"], privateHealthCents: ["privateHealth"],
  privateCareCents: ["privateCare"], privateExtraCents: ["privateExtra"], refundedCents: ["refunded"],
};

export function InsuranceStep({ inputs, person }: StepProps) {
  return (
    <PerPerson inputs={inputs} render={(which, value) => {
      const insurance = value.insurance ?? {};
      const amount = (key: InsuranceAmount) => {
        const [label, row] = INSURANCE_LABEL[key];
        return (
          <MoneyInput key={key} label={t(`reports.incomeTax.${label}`)}
                      hint={row ? line(row) : key === "ruerupCents" ? t("reports.incomeTax.help.ruerup") : undefined}
                      cents={insurance[key]} onChange={(cents) => person(which, { insurance: { ...insurance, [key]: cents } })} />
        );
      };
      return (
        <>
          <p className="field-hint">{t("reports.incomeTax.insuranceHint")}</p>
          {value.wages ? INSURANCE_EMPLOYEE.map(amount) : null}
          {INSURANCE_ALWAYS.map(amount)}
          <CheckValue label={t("reports.incomeTax.noSubsidy")} checked={Boolean(insurance.noSubsidy)}
                      onChange={(on) => person(which, { insurance: without({ ...insurance, noSubsidy: true }, "noSubsidy", on) })} />
          <EntryList<Entry> title={t("reports.incomeTax.disabilityInsurance")} rows={value.disabilityInsurance} blank={() => ({ label: "", cents: 0 })}
                            onChange={(disabilityInsurance) => person(which, { disabilityInsurance })}
                            row={(row, changeRow) => <LabelAndAmount value={row} onChange={changeRow} />} />
          <EntryList<Entry> title={t("reports.incomeTax.otherInsurance")} rows={value.otherInsurance} blank={() => ({ label: "", cents: 0 })}
                            onChange={(otherInsurance) => person(which, { otherInsurance })}
                            row={(row, changeRow) => <LabelAndAmount value={row} onChange={changeRow} />} />
          <CheckValue label={t("reports.incomeTax.riester")} checked={value.riesterIncomeCents !== undefined && value.riesterIncomeCents !== null}
                      onChange={(on) => person(which, { riesterIncomeCents: on ? 0 : undefined })} />
          {value.riesterIncomeCents !== undefined && value.riesterIncomeCents !== null
            ? <MoneyInput label={t("reports.incomeTax.riesterIncome")} cents={value.riesterIncomeCents}
                          onChange={(riesterIncomeCents) => person(which, { riesterIncomeCents })} /> : null}
        </>
      );
    }} />
  );
}

export function SpecialStep({ inputs, change, person }: StepProps) {
  return (
    <>
      <MoneyInput label={t("reports.incomeTax.churchTaxPaid")} hint={t("reports.incomeTax.help.churchTaxPaid")} cents={inputs.churchTaxPaidCents}
                  onChange={(churchTaxPaidCents) => change({ ...inputs, churchTaxPaidCents })} />
      <MoneyInput label={t("reports.incomeTax.churchTaxRefunded")} cents={inputs.churchTaxRefundedCents}
                  onChange={(churchTaxRefundedCents) => change({ ...inputs, churchTaxRefundedCents })} />
      <EntryList<Donation> title={t("reports.incomeTax.donations")} rows={inputs.donations} blank={() => ({ recipient: "", cents: 0 })}
                           onChange={(donations) => change({ ...inputs, donations })}
                           row={(row, changeRow) => (
                             <>
                               <TextValue label={t("reports.incomeTax.donationRecipient")} required value={row.recipient}
                                          onChange={(recipient) => changeRow({ ...row, recipient })} />
                               <MoneyInput label={t("reports.incomeTax.entryAmount")} cents={row.cents} onChange={(cents) => changeRow({ ...row, cents })} />
                               <CheckValue label={t("reports.incomeTax.donationParty")} checked={Boolean(row.party)}
                                           onChange={(party) => changeRow(without({ ...row, party: true }, "party", party))} />
                             </>
                           )} />
      <PerPerson inputs={inputs} render={(which, value) => (
        <MoneyInput label={t("reports.incomeTax.donationsTransmitted")} cents={value.donationsTransmittedCents}
                    onChange={(cents) => person(which, { donationsTransmittedCents: cents > 0 ? cents : undefined })} />
      )} />
    </>
  );
}

const FLAGS = ["walking", "exceptionalWalking", "severe", "careLevelHigh", "before2026"] as const;
const DEGREES = Array.from({ length: 17 }, (_, index) => String(20 + index * 5));

export function ExtraordinaryStep({ inputs, change, person }: StepProps) {
  return (
    <>
      <EntryList<IllnessCost> title={t("reports.incomeTax.illness")} rows={inputs.illnessCosts} blank={() => ({ label: "", cents: 0 })}
                              onChange={(illnessCosts) => change({ ...inputs, illnessCosts })}
                              row={(row, changeRow) => (
                                <>
                                  <LabelAndAmount value={row} onChange={(next) => changeRow({ ...row, ...next })} />
                                  <MoneyInput label={t("reports.incomeTax.illnessReimbursed")} cents={row.reimbursedCents}
                                              onChange={(reimbursedCents) => changeRow({ ...row, reimbursedCents })} />
                                </>
                              )} />
      <PerPerson inputs={inputs} render={(which, value) => {
        const disability = value.disability ?? null;
        const set = (patch: Partial<Disability>) => person(which, { disability: { ...disability!, ...patch } });
        return (
          <>
            <CheckValue label={t("reports.incomeTax.disability")} checked={Boolean(disability)}
                        onChange={(on) => person(which, { disability: on ? { degree: 50 } : null })} />
            {disability ? (
              <>
                <SelectValue label={t("reports.incomeTax.disabilityDegree")} value={String(disability.degree || 50)}
                             options={DEGREES.map((degree) => [degree, degree])} onChange={(degree) => set({ degree: Number(degree) })} />
                {FLAGS.map((flag) => (
                  <CheckValue key={flag} label={t(`reports.incomeTax.disability_${flag}`)} checked={Boolean(disability[flag])}
                              onChange={(on) => person(which, { disability: without({ ...disability, [flag]: true }, flag, on) })} />
                ))}
              </>
            ) : null}
          </>
        );
      }} />
    </>
  );
}

export function HouseholdStep({ inputs, change }: StepProps) {
  return (
    <>
      <EntryList<Entry> title={t("reports.incomeTax.householdServices")} rows={inputs.householdServices} blank={() => ({ label: "", cents: 0 })}
                        onChange={(householdServices) => change({ ...inputs, householdServices })}
                        row={(row, changeRow) => <LabelAndAmount value={row} onChange={changeRow} />} />
      <EntryList<Craftsman> title={t("reports.incomeTax.craftsmen")} rows={inputs.craftsmen} blank={() => ({ label: "", invoiceCents: 0, labourCents: 0 })}
                            onChange={(craftsmen) => change({ ...inputs, craftsmen })}
                            row={(row, changeRow) => (
                              <>
                                <TextValue label={t("reports.incomeTax.entryLabel")} required value={row.label} onChange={(label) => changeRow({ ...row, label })} />
                                <MoneyInput label={t("reports.incomeTax.craftsmenInvoice")} cents={row.invoiceCents}
                                            onChange={(invoiceCents) => changeRow({ ...row, invoiceCents })} />
                                <MoneyInput label={t("reports.incomeTax.craftsmenLabourAmount")} cents={row.labourCents}
                                            onChange={(labourCents) => changeRow({ ...row, labourCents })} />
                              </>
                            )} />
      <p className="report-note">{t("reports.incomeTax.craftsmenLabour")}</p>
    </>
  );
}

export function ChildrenStep({ inputs, change, preview, childBenefitCents }: StepProps) {
  const children = inputs.children ?? [];
  const riester = [inputs.personA, inputs.personB].some((entry) => entry && entry.riesterIncomeCents !== undefined && entry.riesterIncomeCents !== null);
  const set = (index: number, patch: Partial<Child>) => change({ ...inputs, children: children.map((child, at) => (at === index ? { ...child, ...patch } : child)) });
  const allowance: [string, string][] = [["", "–"], ["a", t("reports.incomeTax.personA")],
    ...(inputs.personB ? [["b", t("reports.incomeTax.personB")] as [string, string]] : []),
    ["other", t("reports.incomeTax.riesterOther")], ["none", t("reports.incomeTax.riesterNone")]];
  return (
    <>
      {children.map((child, index) => (
        <fieldset key={index} className="tax-person">
          <legend>{child.firstName || t("reports.incomeTax.childFirstName")}</legend>
          <TextValue label={t("reports.incomeTax.childFirstName")} required value={child.firstName} onChange={(firstName) => set(index, { firstName })} />
          <TextValue label={t("reports.incomeTax.childIdNumber")} required maxLength={15} value={child.idNumber} error={idProblem(preview, `child-${index}`)}
                     onChange={(text) => set(index, { idNumber: cleanIdNumber(text) })} />
          <TextValue type="date" label={t("reports.incomeTax.childBirthDate")} required value={child.birthDate} onChange={(birthDate) => set(index, { birthDate })} />
          <TextValue label={t("reports.incomeTax.familyOffice")} required value={child.familyOffice} hint={t("reports.incomeTax.help.familyOffice")}
                     onChange={(familyOffice) => set(index, { familyOffice })} />
          <MoneyInput label={t("reports.incomeTax.childBenefit")} hint={t("reports.incomeTax.help.childBenefit")} cents={child.childBenefitCents}
                      onChange={(childBenefitCents) => set(index, { childBenefitCents })} />
          <TextValue label={t("reports.incomeTax.childcare")} value={child.childcare?.label}
                     onChange={(label) => set(index, { childcare: label ? { label, cents: child.childcare?.cents ?? 0 } : null })} />
          {child.childcare?.label ? <MoneyInput label={t("reports.incomeTax.childcareCost")} hint={t("reports.incomeTax.help.childcare")}
                                                cents={child.childcare.cents} onChange={(cents) => set(index, { childcare: { label: child.childcare!.label, cents } })} /> : null}
          {riester ? <SelectValue label={t("reports.incomeTax.riesterAllowance")} value={child.riesterAllowance ?? ""} options={allowance}
                                  onChange={(value) => set(index, { riesterAllowance: value || null })} /> : null}
          <Button variant="quiet" onClick={() => change({ ...inputs, children: children.filter((_, at) => at !== index) })}>{t("reports.incomeTax.removeChild")}</Button>
        </fieldset>
      ))}
      <Button onClick={() => change({ ...inputs, children: [...children, { firstName: "", idNumber: "", birthDate: "", familyOffice: "", childBenefitCents }] })}>
        {t("reports.incomeTax.addChild")}
      </Button>
    </>
  );
}
