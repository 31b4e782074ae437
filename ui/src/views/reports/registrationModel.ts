// The questionnaire for tax registration: its answers, the first answers
// taken from the profiles, and which steps still miss something.

import type { Rec } from "../../client/commands";

export interface RegistrationPerson {
  salutation: string; title: string; firstName: string; lastName: string; birthName: string; birthDate: string; idNumber: string; religion: string;
  profession: string;
}
export interface RegistrationAddress { street: string; houseNumber: string; postcode: string; city: string }
export interface Registration {
  office: string; person: RegistrationPerson; spouse?: RegistrationPerson; address: RegistrationAddress; previousAddress?: RegistrationAddress;
  businessAddress?: RegistrationAddress; movedIn: string; maritalStatus: string; maritalSince: string; activity: string; startDate: string;
  description: string; businessName: string; website: string; earlierBusiness?: string; earlierTaxNumber?: string; iban: string;
  profitFirstYear: number; profitNextYear: number; wagesFirstYear?: number; wagesNextYear?: number; turnoverFirstYear: number; turnoverNextYear: number;
  smallBusiness: boolean; vatPayable: number; cashBasis: boolean; requestVatId: boolean;
}

export const REGISTRATION_STEPS = ["person", "family", "business", "money", "vat", "send"] as const;
export type RegistrationStep = (typeof REGISTRATION_STEPS)[number];

export const emptyRegistrationPerson = (): RegistrationPerson => ({
  salutation: "", title: "", firstName: "", lastName: "", birthName: "", birthDate: "", idNumber: "", religion: "11", profession: "",
});
export const emptyAddress = (): RegistrationAddress => ({ street: "", houseNumber: "", postcode: "", city: "" });

/** "Hauptstraße 12a" gives the street and "12a"; a text without a number at its end is all street. */
export function splitStreet(text: string): { street: string; houseNumber: string } {
  const trimmed = text.trim();
  const match = /^(.*?)\s+(\d+\s*[a-zA-Z]?(?:[-/]\d*[a-zA-Z]?)?)$/.exec(trimmed);
  return match ? { street: match[1]!, houseNumber: match[2]! } : { street: trimmed, houseNumber: "" };
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

export function initialRegistration(invoiceProfile: Rec, profile: Rec): Registration {
  const sender = (invoiceProfile.sender ?? {}) as Rec;
  const [first = "", ...rest] = text(sender.name).trim().split(/\s+/).filter(Boolean);
  return {
    office: text(profile.taxOffice),
    person: { ...emptyRegistrationPerson(), firstName: first, lastName: rest.join(" ") },
    address: { ...splitStreet(text(sender.street)), postcode: text(sender.postalCode), city: text(sender.city) },
    movedIn: "", maritalStatus: "", maritalSince: "",
    activity: text(profile.activity) || "profession", startDate: "", description: text(profile.businessDescription), businessName: "",
    website: text(invoiceProfile.website), iban: text(invoiceProfile.iban),
    profitFirstYear: 0, profitNextYear: 0, turnoverFirstYear: 0, turnoverNextYear: 0,
    smallBusiness: profile.taxModel === "small-business", vatPayable: 0, cashBasis: false, requestVatId: false,
  };
}

const blank = (value: string | undefined) => !value || value.trim() === "";
const withSpouse = (status: string) => status === "002" || status === "003";
export { withSpouse };

/** The steps that still miss something, by the questionnaire's own rules. */
export function missingSteps(answers: Registration): Set<RegistrationStep> {
  const missing = new Set<RegistrationStep>();
  const { person, address } = answers;
  if (blank(person.firstName) || blank(person.lastName) || blank(person.birthDate) || !/^\d{11}$/.test(person.idNumber) || blank(address.city)
      || blank(address.postcode) || (!blank(answers.movedIn) && blank(answers.previousAddress?.city))) missing.add("person");
  const spouse = answers.spouse;
  if (withSpouse(answers.maritalStatus) && (blank(answers.maritalSince) || blank(spouse?.firstName) || blank(spouse?.lastName) || blank(spouse?.birthDate))) {
    missing.add("family");
  }
  if (answers.office.length !== 4 || blank(answers.description) || blank(answers.startDate) || (answers.businessAddress && blank(answers.businessAddress.city))) {
    missing.add("business");
  }
  if (!/^DE\d{20}$/.test(answers.iban.replace(/\s+/g, "").toUpperCase())) missing.add("money");
  return missing;
}
