import { afterEach, describe, expect, it, vi } from "vitest";
import { buildTable, fillPlaceholders, lookup, splitRich } from "./catalog";
import {
  LANGUAGES, bestLanguage, changeLanguage, currentLanguage, currentLocale, labelTranslator, languageName, loadLanguage,
  setReloadForTests, t,
} from ".";
import { setTransport } from "../client/invoke";
import { FakeTransport } from "../client/transport";

afterEach(async () => {
  await loadLanguage("de");
  setTransport(new FakeTransport());
});

describe("lookup", () => {
  it("returns the key itself for an unknown key", () => {
    expect(t("common.nothing.here")).toBe("common.nothing.here");
  });

  it("leaves a placeholder without a value in its braces", () => {
    expect(t("common.app.folderOpenFailed")).toBe("Ordner konnte nicht geöffnet werden: {error}");
    expect(fillPlaceholders("{a} und {b}", { a: 1 })).toBe("1 und {b}");
  });

  it.each([
    ["en", 1, "1 payment recorded."],
    ["en", 2, "2 payments recorded."],
    ["pl", 1, "Zarejestrowano 1 płatność."],
    ["pl", 3, "Zarejestrowano 3 płatności."],
    ["hr", 3, "Evidentirana 3 plaćanja."],
    ["hr", 5, "Evidentirano 5 plaćanja."],
  ] as const)("in %s selects the plural form for %i", async (language, count, text) => {
    await loadLanguage(language);
    expect(t("common.app.paymentsRecorded", { count })).toBe(text);
  });

  it("selects Polish many for 5 and Croatian other for 5", () => {
    const entry = { one: "one", few: "few", many: "many", other: "other" };
    const table = buildTable([{ x: { k: entry } }]);
    const pl = { code: "pl", locale: "pl-PL", table, plurals: new Intl.PluralRules("pl-PL") };
    const hr = { code: "hr", locale: "hr-HR", table, plurals: new Intl.PluralRules("hr-HR") };
    expect(lookup(pl, "x.k", { count: 5 })).toBe("many");
    expect(lookup(hr, "x.k", { count: 3 })).toBe("few");
    expect(lookup(hr, "x.k", { count: 5 })).toBe("other");
  });

  it("falls back to other, then to the key, when a plural form is missing", () => {
    const table = buildTable([{ x: { a: { one: "eins", other: "viele" }, b: { one: "eins" } } }]);
    const de = { code: "de", locale: "de-DE", table, plurals: new Intl.PluralRules("de-DE") };
    expect(lookup(de, "x.a", { count: 5 })).toBe("viele");
    expect(lookup(de, "x.b", { count: 5 })).toBe("x.b");
    expect(lookup(de, "x.a")).toBe("viele");
  });

  it("shows the German text for a key the loaded language lacks", () => {
    const table = buildTable([{ x: { a: "Deutsch", b: "Nur Deutsch" } }, { x: { a: "English" } }]);
    const en = { code: "en", locale: "en-GB", table, plurals: new Intl.PluralRules("en-GB") };
    expect(lookup(en, "x.a")).toBe("English");
    expect(lookup(en, "x.b")).toBe("Nur Deutsch");
  });
});

describe("marked-up texts", () => {
  it("render tags that have a renderer and keep the others as text", () => {
    const pieces = splitRich("A <strong>fett</strong> und <link>hier</link>.", { strong: (inner) => ({ bold: inner }) });
    expect(pieces).toEqual(["A ", { bold: "fett" }, " und <link>hier</link>."]);
  });

  it("yield one plain piece for a text without tags", () => {
    expect(splitRich("Nur Text", {})).toEqual(["Nur Text"]);
  });
});

describe("languages", () => {
  it.each([
    [["en-US", "de-DE"], "en"],
    [["pt-BR"], "de"],
    [["fr-CH", "en-US"], "fr"],
    [["ja-JP"], "de"],
    [["HR"], "hr"],
    [[], "de"],
  ])("picks the first supported primary subtag of %j: %s", (tags, language) => {
    expect(bestLanguage(tags)).toBe(language);
  });

  it("sets the page's language attribute and locale when a language loads", async () => {
    await loadLanguage("tr");
    expect(currentLanguage()).toBe("tr");
    expect(currentLocale()).toBe("tr-TR");
    expect(document.documentElement.lang).toBe("tr-TR");
    expect(t("common.nav.settings")).toBe("Ayarlar");
  });

  it("names each language in itself with a capital first letter", () => {
    expect(LANGUAGES.map((code) => languageName(code))).toEqual([
      "Deutsch", "English", "Español", "Français", "Türkçe", "Polski", "Hrvatski",
    ]);
  });

  it("store a changed language and restart; a failure keeps the current one", async () => {
    const reload = vi.fn();
    setReloadForTests(reload);
    const fake = new FakeTransport({ set_language: () => null });
    setTransport(fake);
    await changeLanguage("fr");
    expect(fake.callsOf("set_language")).toEqual([{ language: "fr" }]);
    expect(reload).toHaveBeenCalledOnce();
    setTransport(new FakeTransport({ set_language: () => Promise.reject("Kein Konfigurationsordner.") }));
    await expect(changeLanguage("fr")).rejects.toBe("Kein Konfigurationsordner.");
    expect(reload).toHaveBeenCalledOnce();
  });
});

describe("stored labels", () => {
  it("translate German category labels and leave a user's own category unchanged", async () => {
    await loadLanguage("en");
    const category = labelTranslator("receiptStatus");
    const german = t("core-labels.receiptStatus.filed");
    await loadLanguage("de");
    const germanText = t("core-labels.receiptStatus.filed");
    await loadLanguage("en");
    expect(category(germanText)).toBe(german);
    expect(labelTranslator("category")("Meine eigene Kategorie")).toBe("Meine eigene Kategorie");
  });
});
