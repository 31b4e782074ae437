import { afterEach, describe, expect, it } from "vitest";
import { cleanNumberText, formatNumberForInput, numberMessage, parseNumber } from "./number";
import {
  centsFromEuros, eurosFromCents, formatDate, formatDateTime, formatMoneyCents, formatSize, monthName, todayIso,
} from "./display";
import { loadLanguage } from "../i18n";

afterEach(() => loadLanguage("de"));

const rules = (over: Partial<Parameters<typeof numberMessage>[1]> = {}) => ({ emptyAllowed: false, ...over });

describe("cleaning", () => {
  it.each([
    ["12 €", "12"],
    ["EUR 12", "12"],
    ["12%", "12"],
    ["US$12", "12"],
    ["\u22125", "-5"],
    ["1 234,50 zł", "1234,50"],
    ["100 TL", "100"],
    ["EURO", "EURO"],
  ])("turns %j into %j", (text, cleaned) => {
    expect(cleanNumberText(text)).toBe(cleaned);
  });
});

describe("readings in a German interface with two decimals", () => {
  it.each([
    ["1,5", 1.5],
    ["1.5", 1.5],
    ["1.234,5", 1234.5],
    ["1,234.5", 1234.5],
    ["12 €", 12],
    ["EUR 12", 12],
    ["12%", 12],
    ["\u22125", -5],
    ["-1.234.567,89", -1234567.89],
  ])("%j reads as %d", (text, value) => {
    expect(parseNumber(text, 2, false, "de-DE").value).toBe(value);
  });

  it("finds 1.234 ambiguous between 1234 and 1.234", () => {
    const parsed = parseNumber("1.234", 2, false, "de-DE");
    expect(parsed.candidates.map((c) => c.value).sort()).toEqual([1.234, 1234]);
    expect(parsed.value).toBeNull();
  });

  it("finds 1,234 incomplete: one candidate with three places", () => {
    const parsed = parseNumber("1,234", 2, false, "de-DE");
    expect(parsed.candidates.map((c) => c.value)).toEqual([1.234]);
    expect(parsed.value).toBeNull();
  });

  it.each(["-", ",", "", "abc"])("finds no value in %j", (text) => {
    expect(parseNumber(text, 2, false, "de-DE").value).toBeNull();
  });

  it("reads a single keyboard separator as the decimal separator", () => {
    expect(parseNumber("1.234", 3, true, "de-DE").value).toBe(1.234);
    expect(parseNumber("1.5", 2, true, "de-DE").value).toBe(1.5);
  });
});

describe("readings in an English interface", () => {
  it("finds 1,234 ambiguous and reads 1,5 as 1.5", () => {
    expect(parseNumber("1,234", 3, false, "en-GB").candidates.map((c) => c.value).sort()).toEqual([1.234, 1234]);
    expect(parseNumber("1,5", 2, false, "en-GB").value).toBe(1.5);
    expect(parseNumber("1,234", 2, false, "en-GB").value).toBeNull();
  });
});

describe("messages", () => {
  it("offers only 1234 for 1.234 in a two-decimal German field", () => {
    expect(numberMessage("1.234", rules())).toBe("Mehrdeutig – bitte 1234 eingeben.");
  });

  it("offers both candidates joined by oder in a three-decimal field", () => {
    expect(numberMessage("1.234", rules({ maximumFractionDigits: 3 }))).toBe("Mehrdeutig – bitte 1234 oder 1,234 eingeben.");
  });

  it.each(["-", ",", "1,234"])("asks for a complete number for %j", (text) => {
    expect(numberMessage(text, rules())).toBe("Bitte eine vollständige Zahl eingeben.");
  });

  it("names the bounds", () => {
    expect(numberMessage("0,5", rules({ min: 1 }))).toBe("Der Wert muss mindestens 1 betragen.");
    expect(numberMessage("1001", rules({ max: 1000, maximumFractionDigits: 0 }))).toBe("Der Wert darf höchstens 1000 betragen.");
  });

  it("says nothing for an empty field that may be empty, and for a valid number", () => {
    expect(numberMessage("", rules({ emptyAllowed: true }))).toBe("");
    expect(numberMessage("12,50 €", rules())).toBe("");
    expect(numberMessage("", rules())).toBe("Bitte eine vollständige Zahl eingeben.");
  });

  it("speaks the interface language and its own separators", async () => {
    await loadLanguage("en");
    expect(numberMessage("1,234", rules({ maximumFractionDigits: 3 }))).toBe("Ambiguous – please enter 1234 or 1.2340.");
  });
});

describe("formatting for a field", () => {
  it.each([
    [1234.5, 0, 2, "de-DE", "1234,5"],
    [1234.5, 2, 2, "de-DE", "1234,50"],
    [-5, 0, 2, "de-DE", "-5"],
    [1.234, 0, 3, "en-GB", "1.2340"],
    [1.234, 0, 3, "de-DE", "1,234"],
    [null, 0, 2, "de-DE", ""],
    [Number.NaN, 0, 2, "de-DE", ""],
  ])("shows %d with %i to %i decimals in %s as %j", (value, min, max, locale, text) => {
    expect(formatNumberForInput(value, min, max, locale)).toBe(text);
  });
});

describe("display formatters", () => {
  it.each([
    [1.005, 101],
    [-0.004, 0],
    [0.1 + 0.2, 30],
    [-12.345, -1235],
    [Number.POSITIVE_INFINITY, 0],
    [Number.NaN, 0],
  ])("turns %d euros into %d cents", (euros, cents) => {
    const result = centsFromEuros(euros);
    expect(result).toBe(cents);
    expect(Object.is(result, -0)).toBe(false);
  });

  it("turns cents back into euros", () => {
    expect(eurosFromCents(12345)).toBe(123.45);
  });

  it.each([
    [1536, "1,5 KB"],
    [0, "0 KB"],
    [null, "0 KB"],
    [512, "512 B"],
    [48_531_456, "46,3 MB"],
    [3 * 1024 ** 3, "3 GB"],
  ])("shows %d bytes as %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it("shows dates with two-digit day and month, reading ISO dates at noon", () => {
    expect(formatDate("2026-03-01")).toBe("01.03.2026");
    expect(formatDate("")).toBe("-");
    expect(formatDateTime("not a time")).toBe("Unbekannter Zeitpunkt");
    expect(monthName(3)).toBe("März");
    expect(todayIso(new Date(2026, 0, 5, 23, 59))).toBe("2026-01-05");
  });

  it("formats money from cents in the interface locale", () => {
    expect(formatMoneyCents(123456).replace(/\u00a0/g, " ")).toBe("1.234,56 €");
  });
});
