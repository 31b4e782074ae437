// The private inputs of an income-tax return as the interface edits them,
// and the rules around them: empty inputs, joint assessment, taking over the
// year before, which wizard step a missing field belongs to, and the texts of
// estimate lines, stops, tips and fetched documents.

import { formatMoneyCents } from "../../format/display";
import { t } from "../../i18n";

export interface Entry { label: string; cents: number }
export interface Commute { employer?: string; place: string; from?: string; to?: string; days: number; kilometers: number; carKilometers?: number }
export interface Wages {
  taxClass: number; grossCents: number; wageTaxCents: number; solidarityCents?: number; churchTaxCents?: number; partnerChurchTaxCents?: number;
  commutes?: Commute[]; commuteTaxFreeCents?: number; commuteFlatTaxedCents?: number; homeOfficeDays?: number | null;
  unionFees?: Entry | null; expenses?: Entry[];
}
export type Insurance = Partial<Record<InsuranceAmount, number>> & { noSubsidy?: boolean };
export interface Disability { degree: number; walking?: boolean; exceptionalWalking?: boolean; severe?: boolean; careLevelHigh?: boolean; before2026?: boolean }
export interface Person {
  idNumber: string; firstName: string; lastName: string; title?: string; birthDate: string; religion: string; occupation?: string;
  wages?: Wages | null; insurance?: Insurance; disabilityInsurance?: Entry[]; otherInsurance?: Entry[]; disability?: Disability | null;
  donationsTransmittedCents?: number | null; riesterIncomeCents?: number | null;
}
export interface Child {
  firstName: string; idNumber: string; birthDate: string; familyOffice: string; childBenefitCents: number; childcare?: Entry | null;
  riesterAllowance?: string | null; foster?: boolean;
}
export interface Donation { recipient: string; cents: number; party?: boolean }
export interface IllnessCost { label: string; cents: number; reimbursedCents?: number }
export interface Craftsman { label: string; invoiceCents: number; labourCents: number }
export interface IncomeTaxInputs {
  personA: Person; personB?: Person | null; marriedSince?: string | null;
  street: string; houseNumber: string; houseNumberSuffix?: string; postcode: string; city: string; phone?: string; iban: string;
  accountOfB?: boolean; taxNumber?: string; churchTaxPaidCents?: number; churchTaxRefundedCents?: number;
  donations?: Donation[]; illnessCosts?: IllnessCost[]; householdServices?: Entry[]; craftsmen?: Craftsman[]; children?: Child[];
  partnerBusiness?: unknown; outOfScope?: boolean;
}

export interface EstimateLine { code: string; cents: number }
export interface Estimate { lines: EstimateLine[]; balanceCents: number; incomeTaxCents: number }
export interface Tip { code: string; amounts: number[]; source: string }
export interface IncomeTaxReturn {
  inputs: IncomeTaxInputs | null; proposed: boolean; stops: string[]; missing: string[]; estimate: Estimate | null;
  notice?: { assessedCents: number } | null; tips: Tip[]; childBenefitCents: number;
}
export interface IncomeTaxPreview {
  estimate: Estimate | null; stops: string[]; missing: string[]; tips: Tip[];
  idProblems: { person: string; problem: string }[]; documents: { person: string; kind: string; fetchedAt: string }[];
  partnerRequested: boolean; businessTaxNumber: string;
}

export const INSURANCE_EMPLOYEE = ["pensionEmployeeCents", "pensionEmployerCents", "healthEmployeeCents", "careEmployeeCents",
  "unemploymentCents", "healthSubsidyCents", "careSubsidyCents"] as const;
export const INSURANCE_ALWAYS = ["professionalPensionCents", "pensionOwnCents", "ruerupCents", "statutoryHealthCents", "statutorySickPayCents",
  "statutoryCareCents", "statutoryExtraCents", "privateHealthCents", "privateCareCents", "privateExtraCents", "refundedCents"] as const;
export type InsuranceAmount = (typeof INSURANCE_EMPLOYEE)[number] | (typeof INSURANCE_ALWAYS)[number];

export const emptyPerson = (): Person => ({ idNumber: "", firstName: "", lastName: "", birthDate: "", religion: "11", insurance: {} });

export function emptyInputs(): IncomeTaxInputs {
  return { personA: emptyPerson(), street: "", houseNumber: "", postcode: "", city: "", iban: "", churchTaxPaidCents: 0, churchTaxRefundedCents: 0 };
}

export const isJoint = (inputs: IncomeTaxInputs) => Boolean(inputs.personB);

/** Ticking joint assessment adds an empty second person; unticking removes it with everything that needs it. */
export function setJoint(inputs: IncomeTaxInputs, joint: boolean): IncomeTaxInputs {
  if (joint) return inputs.personB ? inputs : { ...inputs, personB: emptyPerson() };
  const { personB: _b, marriedSince: _m, accountOfB: _a, partnerBusiness: _p, ...rest } = inputs;
  return rest;
}

const PERSONAL = ["idNumber", "firstName", "lastName", "title", "birthDate", "religion", "occupation"] as const;
const HOUSEHOLD = ["street", "houseNumber", "houseNumberSuffix", "postcode", "city", "phone", "iban", "accountOfB", "taxNumber"] as const;

/** Takes over last year's personal data, address and account; children only when there are none yet; never an amount. */
export function takeOverPrevious(current: IncomeTaxInputs, previous: IncomeTaxInputs): IncomeTaxInputs {
  const person = (mine: Person | null | undefined, theirs: Person): Person => {
    const next: Person = { ...(mine ?? emptyPerson()) };
    for (const key of PERSONAL) if (theirs[key] !== undefined) (next as unknown as Record<string, unknown>)[key] = theirs[key];
    return next;
  };
  const next: IncomeTaxInputs = { ...current, personA: person(current.personA, previous.personA) };
  if (previous.personB) next.personB = person(current.personB, previous.personB);
  if (previous.marriedSince) next.marriedSince = previous.marriedSince;
  for (const key of HOUSEHOLD) if (previous[key] !== undefined) (next as unknown as Record<string, unknown>)[key] = previous[key];
  if ((current.children ?? []).length === 0 && (previous.children ?? []).length > 0) next.children = previous.children;
  return next;
}

export const STEPS = ["start", "persons", "address", "wages", "insurance", "special", "extraordinary", "household", "children", "check"] as const;
export type StepId = (typeof STEPS)[number];

const STEP_OF: Record<string, StepId> = {
  idNumber: "persons", firstName: "persons", lastName: "persons", birthDate: "persons", religion: "persons",
  street: "address", houseNumber: "address", postcode: "address", city: "address", iban: "address", taxNumber: "address",
  marriedSince: "start",
  taxClass: "wages", commutePlace: "wages", commute: "wages", commutePeriod: "wages", expenseLabel: "wages", homeOfficeDays: "wages", unionLabel: "wages",
  insuranceLabel: "insurance", recipient: "special", illnessLabel: "extraordinary", disability: "extraordinary",
  serviceLabel: "household", craftsmanLabel: "household", craftsmanLabour: "household",
  childIdNumber: "children", childFirstName: "children", childBirthDate: "children", familyOffice: "children", childcareLabel: "children",
  riesterAllowance: "children",
};

export const stepOfMissing = (code: string): StepId => STEP_OF[code] ?? "check";

const OWN_LABEL = new Set(["idNumber", "firstName", "lastName", "birthDate", "religion", "street", "houseNumber", "postcode", "city", "marriedSince",
  "iban", "taxClass", "commutePlace", "commutePeriod", "childIdNumber", "childFirstName", "childBirthDate", "familyOffice", "riesterAllowance",
  "description", "homeOfficeDays", "tradeTaxRate", "taxNumber"]);
const OTHER_LABEL: Record<string, string> = {
  commute: "commuteDays", expenseLabel: "workExpenses", insuranceLabel: "otherInsurance", recipient: "donations", illnessLabel: "illness",
  serviceLabel: "householdServices", craftsmanLabel: "craftsmen", craftsmanLabour: "craftsmenLabour", childcareLabel: "childcare",
  disability: "disabilityDegree", unionLabel: "unionName",
};

export function missingLabel(code: string): string {
  if (OWN_LABEL.has(code)) return t(`reports.incomeTax.${code}`);
  if (OTHER_LABEL[code]) return t(`reports.incomeTax.${OTHER_LABEL[code]}`);
  return code;
}

const LINE_KEYS: Record<string, string> = {
  business: "Business", wages: "Wages", totalIncome: "TotalIncome", pensions: "Pensions", healthInsurance: "Health", specialExpenses: "Special",
  extraordinary: "Extraordinary", childAllowances: "ChildAllowances", taxableIncome: "Taxable", tariffTax: "Tariff", tradeTaxReduction: "TradeTax",
  householdReduction: "Household", partyReduction: "Party", childBenefit: "ChildBenefit", incomeTax: "IncomeTax", solidarity: "Solidarity",
  withheld: "Withheld", prepayments: "Prepayments",
};

/** The label of an estimate line; the balance reads as refund or back payment. */
export function lineLabel(line: EstimateLine): string {
  if (line.code === "balance") return t(line.cents < 0 ? "reports.incomeTax.lineRefund" : "reports.incomeTax.lineBalance");
  return LINE_KEYS[line.code] ? t(`reports.incomeTax.line${LINE_KEYS[line.code]}`) : line.code;
}

const STOP_KEYS: Record<string, string> = {
  year: "Year", "out-of-scope": "OutOfScope", "profit-open": "ProfitOpen", incomplete: "Incomplete", children: "Children", documents: "Documents",
};

export function stopText(stop: string, year: number, missing: string[]): string {
  const text = t(`reports.incomeTax.stop${STOP_KEYS[stop] ?? "Incomplete"}`, { year });
  return stop === "incomplete" && missing.length > 0 ? `${text} ${missing.map(missingLabel).join(", ")}` : text;
}

const TIP_KEYS: Record<string, string> = {
  employeeAllowance: "tipEmployeeAllowance", commute: "tipCommute", accountFees: "tipAccountFees", homeOffice: "tipHomeOffice",
  specialAllowance: "tipSpecialAllowance", simpleDonation: "tipSimpleDonation", household: "tipHousehold", childcare: "tipChildcare",
};
const TIP_VALUES: Record<string, string[]> = {
  employeeAllowance: ["amount"], commute: ["rate", "cap"], accountFees: ["amount"], homeOffice: ["rate", "max", "days", "left"],
  specialAllowance: ["amount"], simpleDonation: ["amount"], household: ["household", "craftsmen", "saving"], childcare: ["amount"],
};
export const TIPS_OF_STEP: Partial<Record<StepId, string[]>> = {
  wages: ["commute", "homeOffice", "employeeAllowance", "accountFees"], special: ["specialAllowance", "simpleDonation"],
  household: ["household"], children: ["childcare"],
};

export function tipText(tip: Tip): string {
  const names = TIP_VALUES[tip.code] ?? [];
  const values: Record<string, string | number> = {};
  names.forEach((name, index) => {
    const amount = tip.amounts[index] ?? 0;
    values[name] = tip.code === "homeOffice" && index >= 2 ? amount : formatMoneyCents(amount);
  });
  const text = TIP_KEYS[tip.code] ? t(`reports.incomeTax.${TIP_KEYS[tip.code]}`, values) : tip.code;
  return tip.source ? `${text} (${tip.source})` : text;
}

export const RELIGIONS: [string, string][] = [
  ["11", ""], ["03", "Römisch-katholisch"], ["02", "Evangelisch"], ["05", "Evangelisch-reformiert"], ["20", "Evangelisch-reformierte Kirche Bückeburg"],
  ["21", "Evangelisch-reformierte Kirche Stadthagen"], ["07", "Französisch-reformiert"], ["16", "Freie Religionsgemeinschaft Alzey"],
  ["13", "Freireligiöse Landesgemeinde Baden"], ["14", "Freireligiöse Landesgemeinde Pfalz"], ["15", "Freireligiöse Gemeinde Mainz"],
  ["17", "Freireligiöse Gemeinde Offenbach"], ["25", "Israelitische Religionsgemeinschaft Baden"], ["19", "Jüdische Gemeinden im Landesverband Hessen"],
  ["26", "Landesverband der israelitischen Kultusgemeinden in Bayern"], ["18", "Jüdische Gemeinde Frankfurt (Hessen)"],
  ["27", "Jüdische Kultusgemeinden Bad Kreuznach und Koblenz"], ["28", "Israelitisch (Saarland)"], ["12", "Israelitische Religionsgemeinschaft Württemberg"],
  ["29", "Nordrhein-Westfalen: Israelitisch (jüdisch)"], ["24", "Jüdische Gemeinde Hamburg"], ["04", "Altkatholisch"],
];

const DOCUMENTS: Record<string, string> = {
  VaSt_LStB: "documentWages", VaSt_KRV: "documentHealth", VaSt_RUE: "documentRuerup", VaSt_RIE: "documentRiester", VaSt_GDB: "documentDisability",
  VaSt_LErsL: "documentBenefits", VaSt_RBM: "documentPension", VaSt_VWL: "documentSavings", VaSt_ZUS: "documentSubsidy", VaSt_FSA: "documentExemption",
  VaSt_ZUW: "documentDonation", VaSt_Pers1: "documentMaster", VaSt_Pers2: "documentReligion", VaSt_Pers3: "documentTaxNumber",
};
export const documentLabel = (kind: string) => (DOCUMENTS[kind] ? t(`reports.incomeTax.${DOCUMENTS[kind]}`) : kind);

/** A tax identification number as typed, without blanks. */
export const cleanIdNumber = (text: string) => text.replace(/\s+/g, "").slice(0, 15);
export const fetchableId = (idNumber: string) => /^\d{11}$/.test(idNumber);
/** A hand-over or unlock code: twelve letters or digits, upper case, separators aside. */
export const codeReady = (code: string) => code.replace(/[^A-Z0-9]/g, "").length === 12 && /^[A-Z0-9\s-]*$/.test(code);
export const unlockReady = (code: string) => /^[A-Z0-9]{4}-[A-Z0-9]{4}-[A-Z0-9]{4}$/.test(code);
