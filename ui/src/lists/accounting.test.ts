import { describe, expect, it } from "vitest";
import {
  ALLOWANCE_LINES, ASSET_TABLE, CATEGORY_ACCOUNTS, DATEV_CASES, EUER_LINES, allCategories, hasFreeEuerLine, hasTaxKeyField,
  standardAccount, standardVatOfGross, validTaxKey, withoutOldStandards,
} from "./accounting";
import { EXPENSE_CATEGORIES, INCOME_CATEGORIES } from "./categories";

describe("the standard accounts", () => {
  it("clear a bank account equal to the old chart's standard when the chart changes, and keep one of the user's own", () => {
    expect(withoutOldStandards({ bankAccount: "1200", cashAccount: "1000" }, "SKR03")).toEqual({ bankAccount: "" });
    expect(withoutOldStandards({ bankAccount: "1210", cashAccount: "1001" }, "SKR03")).toEqual({ bankAccount: "1210", cashAccount: "1001" });
  });

  it("drop category and income case accounts equal to the old standard, and the maps they empty", () => {
    const profile = {
      categoryAccounts: { Büro: "4930", Software: "4999" },
      caseAccounts: { Dienstleistungen: { "income:standard-7": "8300" }, Warenverkauf: { "income:standard-7": "8301", "income:standard-19": "8400" } },
    };
    expect(withoutOldStandards(profile, "SKR03")).toEqual({
      categoryAccounts: { Software: "4999" },
      caseAccounts: { Warenverkauf: { "income:standard-7": "8301", "income:standard-19": "8400" } },
    });
  });

  it("offer the case's own income account whatever the category", () => {
    expect(standardAccount("Provisionen", "SKR04", "income:standard-7")).toBe("4300");
    expect(standardAccount("Lizenzen", "SKR04", "income:standard-19")).toBe("4400");
    expect(standardAccount("Anlage: Software", "SKR03")).toBe("0027");
    expect(standardAccount("Eigene Kategorie", "SKR03")).toBeNull();
  });

  it("know an account for every expense and income category but the travel costs, which have none", () => {
    const without = [...EXPENSE_CATEGORIES, ...INCOME_CATEGORIES].filter((category) => !CATEGORY_ACCOUNTS[category]);
    expect(without).toEqual(["Kfz-Steuer & Versicherung", "Reisen", "Anlagenverkauf"]);
  });
});

describe("the EÜR lines and tables", () => {
  it("fix the vehicle categories' lines and offer a line for the others", () => {
    for (const category of ["Kfz-Leasing", "Kfz-Steuer & Versicherung", "Kfz-Betriebskosten"]) {
      expect(hasFreeEuerLine(category)).toBe(false);
      expect(EUER_LINES[category]).toBeUndefined();
    }
    expect(hasFreeEuerLine("Büro")).toBe(true);
    expect(EUER_LINES["Porto & Versand"]).toBe(EUER_LINES.Fachliteratur);
  });

  it("leave the useful life of other equipment to the user and book software and intangibles to Kz 131", () => {
    expect(ASSET_TABLE["Anlage: Sonstige Ausstattung"]).toEqual({ usefulLife: null, euerKz: 130, vehicle: false });
    expect(ASSET_TABLE["Anlage: Immaterielle Wirtschaftsgüter"]!.euerKz).toBe(131);
    expect(ASSET_TABLE["Anlage: Pkw"]).toEqual({ usefulLife: 6, euerKz: 130, vehicle: true });
  });

  it("list 36 DATEV cases, of which the ones without a tax key field have none", () => {
    expect(DATEV_CASES).toHaveLength(36);
    expect(DATEV_CASES.filter(([, field]) => !field).map(([name]) => name)).toEqual([
      "income:margin-rest", "income:tax-exempt", "income:intra-eu-supply", "income:intra-eu-new-vehicle", "income:small-business",
      "expense:standard-nondeductible", "expense:tax-exempt", "expense:small-business",
    ]);
    expect(hasTaxKeyField("expense:intra-eu-acquisition-7")).toBe(true);
    expect([validTaxKey("automatic"), validTaxKey("91"), validTaxKey("9a"), validTaxKey("")]).toEqual([true, true, false, false]);
  });

  it("offer every known category once, the catch-alls last", () => {
    const all = allCategories();
    expect(new Set(all).size).toBe(all.length);
    expect(all).toEqual(expect.arrayContaining(["Privatentnahmen", "Kilometerpauschale", "Mahnkosten und Verzugszinsen (nicht steuerbar)",
      "Entfernungspauschale", "Umsatzsteuer", "Anlage: Pkw"]));
    expect(all.slice(-3)).toEqual(["Anlage: Sonstige Ausstattung", "Sonstige Einnahmen", "Sonstiges"]);
    expect(ALLOWANCE_LINES.filter((line) => line.kz === 106)).toHaveLength(3);
  });

  it("take the VAT out of a gross amount at 19 %, rounded to cents", () => {
    expect(standardVatOfGross(119)).toBe(19);
    expect(standardVatOfGross(10)).toBe(1.6);
  });
});
