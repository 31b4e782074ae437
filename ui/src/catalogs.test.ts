import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const LANGUAGES = ["de", "en", "es", "fr", "tr", "pl", "hr"];
const script = join(__dirname, "..", "scripts", "check-catalogs.mjs");

function fixture(catalogs: Record<string, Record<string, unknown>>, backend: Record<string, unknown> | null, source = "") {
  const root = mkdtempSync(join(tmpdir(), "catalogs-"));
  for (const [path, content] of Object.entries(catalogs)) {
    const [language, namespace] = path.split("/");
    mkdirSync(join(root, "locales", language!), { recursive: true });
    writeFileSync(join(root, "locales", language!, `${namespace}.json`), JSON.stringify(content));
  }
  mkdirSync(join(root, "backend"));
  if (backend) for (const language of LANGUAGES) writeFileSync(join(root, "backend", `${language}.json`), JSON.stringify(backend));
  mkdirSync(join(root, "src"));
  writeFileSync(join(root, "src", "view.ts"), source);
  const run = spawnSync(process.execPath, [script], {
    env: { ...process.env, MORAVEN_UI_LOCALES: join(root, "locales"), MORAVEN_BACKEND_CATALOGS: join(root, "backend"),
      MORAVEN_UI_SOURCES: join(root, "src") },
    encoding: "utf8",
  });
  return { status: run.status, output: run.stderr };
}

const plural: Record<string, Record<string, string>> = {
  de: { one: "{count} Beleg", other: "{count} Belege" }, en: { one: "{count} receipt", other: "{count} receipts" },
  es: { one: "{count}", other: "{count}" }, fr: { one: "{count}", other: "{count}" }, tr: { one: "{count}", other: "{count}" },
  pl: { one: "{count}", few: "{count}", many: "{count}" }, hr: { one: "{count}", few: "{count}", other: "{count}" },
};

function allLanguages(make: (language: string) => Record<string, unknown>) {
  return Object.fromEntries(LANGUAGES.map((language) => [`${language}/common`, make(language)]));
}

describe("catalog check", () => {
  it("passes quietly when every language has German's keys and forms", () => {
    const result = fixture(allLanguages((l) => ({ "a.b": "Text {name}", "c.count": plural[l] })),
      { "core-storage": { ipcIncomplete: "x" } }, 'const k = "common.a.b"; const c = "core-storage.ipcIncomplete";');
    expect(result).toEqual({ status: 0, output: "" });
  });

  it("names a missing key, a wrong plural form, a different placeholder and an unknown key in the code", () => {
    const catalogs = allLanguages((l) => ({ "a.b": "Text {name}", "c.count": plural[l] }));
    catalogs["fr/common"] = { "a.b": "Texte {nom}", "c.count": plural.fr };
    catalogs["pl/common"] = { "a.b": "Tekst {name}", "c.count": { one: "x", other: "y" } };
    delete (catalogs["hr/common"] as Record<string, unknown>)["a.b"];
    const result = fixture(catalogs, { "core-storage": {} }, 'const k = "common.a.missing"; const c = "core-storage.nothing";');
    expect(result.status).toBe(1);
    expect(result.output).toContain("fr/common.json a.b: placeholders {nom} differ from German {name}");
    expect(result.output).toContain("pl/common.json c.count: plural forms one,other instead of few,many,one");
    expect(result.output).toContain("hr/common.json a.b: missing");
    expect(result.output).toContain("common.a.missing is not in the German catalog");
    expect(result.output).toContain("core-storage.nothing is not in the backend's catalog");
  });

  it("checks the installer's texts against English, with the installer's own placeholders, and wants no German file", () => {
    const catalogs: Record<string, Record<string, unknown>> = allLanguages(() => ({ "a.b": "Text" }));
    for (const language of LANGUAGES.filter((l) => l !== "de")) {
      catalogs[`${language}/windows-installer`] = { appRunning: "${PRODUCTNAME} $R4.$\\n" };
    }
    expect(fixture(catalogs, null).status).toBe(0);
    catalogs["tr/windows-installer"] = { appRunning: "${PRODUCTNAME} açık." };
    delete catalogs["pl/windows-installer"];
    catalogs["de/windows-installer"] = { appRunning: "x" };
    const result = fixture(catalogs, null);
    expect(result.output).toContain("tr/windows-installer.json appRunning: placeholders differ from English");
    expect(result.output).toContain("pl/windows-installer.json: missing");
    expect(result.output).toContain("de/windows-installer.json: the installer's German texts live with the installer");
  });

  it("checks an interface copy of a core namespace against the backend", () => {
    const catalogs = allLanguages(() => ({ "a.b": "x" }));
    for (const language of LANGUAGES) catalogs[`${language}/core-storage`] = { ipcIncomplete: "anders", extra: "y" };
    const result = fixture(catalogs, { "core-storage": { ipcIncomplete: "Die Datenübertragung war unvollständig." } });
    expect(result.status).toBe(1);
    expect(result.output).toContain("de/core-storage.json ipcIncomplete: differs from the backend's text");
    expect(result.output).toContain("de/core-storage.json extra: not a backend key");
  });
});
