import { describe, expect, it } from "vitest";
import {
  cleanIdNumber, codeReady, emptyInputs, emptyPerson, fetchableId, lineLabel, missingLabel, setJoint, stepOfMissing, stopText, takeOverPrevious,
  tipText, unlockReady, type IncomeTaxInputs,
} from "./incomeTaxModel";

const plain = (text: string) => text.replace(/[\u00a0\u202f]/g, " ");

describe("the income-tax inputs", () => {
  it("removes the second person with the marriage date, the account flag and the partner's business in one step", () => {
    const joint = setJoint(emptyInputs(), true);
    expect(joint.personB).toEqual(emptyPerson());
    const filled: IncomeTaxInputs = { ...joint, marriedSince: "2020-05-01", accountOfB: true, partnerBusiness: { activity: "freelance" } };
    const single = setJoint(filled, false);
    for (const key of ["personB", "marriedSince", "accountOfB", "partnerBusiness"]) expect(single).not.toHaveProperty(key);
    expect(setJoint(filled, true)).toBe(filled);
  });

  it("takes over last year's names, address and account but no amount, and keeps children already entered", () => {
    const previous: IncomeTaxInputs = {
      ...emptyInputs(), personA: { ...emptyPerson(), firstName: "Ada", lastName: "Lange", idNumber: "12345678901", religion: "03",
        wages: { taxClass: 1, grossCents: 5000000, wageTaxCents: 700000 } },
      personB: { ...emptyPerson(), firstName: "Ben" }, marriedSince: "2019-01-01", street: "Weg", houseNumber: "3", postcode: "12345", city: "Ort",
      iban: "DE00", churchTaxPaidCents: 10000, children: [{ firstName: "Cleo", idNumber: "", birthDate: "2018-02-02", familyOffice: "", childBenefitCents: 1 }],
    };
    const mine = { ...emptyInputs(), children: [{ firstName: "Dora", idNumber: "", birthDate: "", familyOffice: "", childBenefitCents: 310800 }] };
    const taken = takeOverPrevious(mine, previous);
    expect(taken.personA).toMatchObject({ firstName: "Ada", lastName: "Lange", idNumber: "12345678901", religion: "03" });
    expect(taken.personA.wages).toBeUndefined();
    expect(taken.personB?.firstName).toBe("Ben");
    expect(taken).toMatchObject({ marriedSince: "2019-01-01", street: "Weg", city: "Ort", iban: "DE00", churchTaxPaidCents: 0 });
    expect(taken.children!.map((child) => child.firstName)).toEqual(["Dora"]);
    expect(takeOverPrevious(emptyInputs(), previous).children!.map((child) => child.firstName)).toEqual(["Cleo"]);
  });

  it("cleans identification numbers and tells which codes are ready", () => {
    expect(cleanIdNumber("12 345 678 901")).toBe("12345678901");
    expect(fetchableId("1234567890")).toBe(false);
    expect(fetchableId("12345678901")).toBe(true);
    expect(codeReady("ABCD-EFGH-1234")).toBe(true);
    expect(codeReady("ABCD EFGH 123")).toBe(false);
    expect(unlockReady("ABCD-EFGH-1234")).toBe(true);
    expect(unlockReady("ABCDEFGH1234")).toBe(false);
  });

  it("puts each missing field on its step and names it", () => {
    expect([["idNumber", "persons"], ["iban", "address"], ["marriedSince", "start"], ["commute", "wages"], ["insuranceLabel", "insurance"],
      ["recipient", "special"], ["disability", "extraordinary"], ["craftsmanLabour", "household"], ["riesterAllowance", "children"],
      ["tradeTaxRate", "check"], ["somethingNew", "check"]].map(([code]) => [code, stepOfMissing(code!)]))
      .toEqual([["idNumber", "persons"], ["iban", "address"], ["marriedSince", "start"], ["commute", "wages"], ["insuranceLabel", "insurance"],
        ["recipient", "special"], ["disability", "extraordinary"], ["craftsmanLabour", "household"], ["riesterAllowance", "children"],
        ["tradeTaxRate", "check"], ["somethingNew", "check"]]);
    expect(missingLabel("commute")).toBe("Arbeitstage an dieser Stätte");
    expect(missingLabel("iban")).toBe("IBAN für die Erstattung");
    expect(missingLabel("somethingNew")).toBe("somethingNew");
    expect(stopText("incomplete", 2026, ["iban", "city"])).toBe("Für die Erklärung 2026 fehlt noch: IBAN für die Erstattung, Ort");
  });

  it("reads the balance as a refund when negative and fills the tips with money and day counts", () => {
    expect(lineLabel({ code: "balance", cents: -100 })).toBe("Geschätzte Erstattung");
    expect(lineLabel({ code: "balance", cents: 100 })).toBe("Geschätzte Nachzahlung");
    expect(lineLabel({ code: "tradeTaxReduction", cents: 1 })).toBe("Ermäßigung für Gewerbesteuer (§ 35 EStG)");
    expect(plain(tipText({ code: "homeOffice", amounts: [600, 126000, 100, 110], source: "§ 4 Abs. 5 EStG" })))
      .toBe("Die Homeoffice-Pauschale beträgt 6,00 € je Tag, höchstens 1.260,00 €; im Betrieb sind 100 Tage angesetzt, 110 Tage sind noch frei. (§ 4 Abs. 5 EStG)");
  });
});
