import { describe, expect, it } from "vitest";
import type { Customer } from "../sales/document";
import { avatarTone, duplicateGroups, emptyService, initials, partnerMatches, roleMatches } from "./partners";

const partner = (patch: Partial<Customer>): Customer => ({ id: "p", name: "Nordlicht Media GmbH", ...patch });

describe("partners and services", () => {
  it.each([
    ["Müller & Söhne GmbH", "MS"],
    ["GmbH", "GM"],
    ["Nordlicht Media GmbH", "NM"],
    ["atelier-blau", "AB"],
    ["Studio", "ST"],
  ])("give %s the initials %s", (name, expected) => {
    expect(initials(name)).toBe(expected);
  });

  it("choose the same tone for the same trimmed name", () => {
    expect(avatarTone(" Nordlicht ")).toBe(avatarTone("Nordlicht"));
    expect(["accent", "teal", "green", "amber", "violet"]).toContain(avatarTone("Müller & Söhne GmbH"));
  });

  it("count partners in both roles as customers and suppliers, and those without role as customers", () => {
    const roles = [partner({ role: "customer" }), partner({ role: "supplier" }), partner({ role: "both" }), partner({ role: undefined })];
    expect(roles.map((each) => roleMatches(each, "customers"))).toEqual([true, false, true, true]);
    expect(roles.map((each) => roleMatches(each, "suppliers"))).toEqual([false, true, true, false]);
  });

  it("find partners by contact, e-mail, website, city and VAT ID in lower case", () => {
    const found = partner({ contactName: "Tom Becker", email: "post@nordlicht.example", city: "KÖLN", vatId: "DE123456789", website: "nordlicht.example" });
    expect(["tom", "köln", "de1234", "  POST@  ", "nordlicht.ex"].map((query) => partnerMatches(found, query))).toEqual([true, true, true, true, true]);
    expect(partnerMatches(found, "hamburg")).toBe(false);
  });

  it("drop duplicate groups left with fewer than two records", () => {
    const records = [partner({ id: "a" }), partner({ id: "b" }), partner({ id: "c" })];
    expect(duplicateGroups([["a", "b"], ["c", "gone"]], records).map((group) => group.map((record) => record.id))).toEqual([["a", "b"]]);
  });

  it("start a service at one piece, 19 % and no discount", () => {
    expect(emptyService()).toMatchObject({ unit: "Stück", unitPrice: 0, vatRate: 19, discountPercent: 0 });
  });
});
