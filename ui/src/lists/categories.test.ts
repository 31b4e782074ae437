import { afterEach, describe, expect, it } from "vitest";
import { loadLanguage } from "../i18n";
import { categoryChoices, categoryName, EXPENSE_CATEGORIES, sortCategories } from "./categories";

describe("the category lists", () => {
  afterEach(() => loadLanguage("de"));

  it("sorts the catch-all last by the name shown, so English puts Other after every other expense", async () => {
    await loadLanguage("en");
    const sorted = sortCategories([...EXPENSE_CATEGORIES]);
    expect(categoryName("Sonstiges")).toBe("Other");
    expect(sorted.at(-1)).toBe("Sonstiges");
    expect(sorted.map(categoryName).slice(0, -1)).toEqual(sorted.map(categoryName).slice(0, -1).sort(new Intl.Collator("en").compare));
  });

  it("shows the two software categories in their own words and a user's own category unchanged", async () => {
    for (const language of ["de", "en", "pl"] as const) {
      await loadLanguage(language);
      expect(categoryName("Software")).not.toBe(categoryName("Anlage: Software"));
      expect(categoryName("Meine Kategorie")).toBe("Meine Kategorie");
    }
  });

  it("offers income the tax payments but no asset, and expenses the assets", () => {
    const income = categoryChoices("income");
    expect(income).toEqual(expect.arrayContaining(["Umsatzsteuer", "Privatsteuern", "Gewerbesteuer"]));
    expect(income.some((name) => name.startsWith("Anlage:"))).toBe(false);
    expect(categoryChoices("expense")).toContain("Anlage: Pkw");
    expect(categoryChoices("expense")).toContain("Bewirtung Mitarbeiter");
    expect(new Set(categoryChoices("all")).size).toBe(categoryChoices("all").length);
  });
});
