// @vitest-environment node
// Every kind of e-invoice the program writes, in both syntaxes, through the
// official EN 16931 Schematron rules in one validator run per syntax.

import { execFile } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { promisify } from "node:util";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { buildZugferdCii } from "./cii";
import { VARIANTS } from "./einvoiceVariants";
import { hasTool } from "./tools";
import { buildXRechnungUbl } from "./ubl";

const run = promisify(execFile);
const SAXON = "/usr/share/java/Saxon-HE.jar";

/** The validation artefacts sit beside the repository, or wherever MORAVEN_VALIDATION points. */
function artefacts(): string | null {
  if (process.env.MORAVEN_VALIDATION) return process.env.MORAVEN_VALIDATION;
  for (let folder = dirname(fileURLToPath(import.meta.url)); folder !== dirname(folder); folder = dirname(folder)) {
    const candidate = join(folder, "shared", "validation", "en16931");
    if (existsSync(candidate)) return candidate;
  }
  return null;
}
const validation = artefacts();
const java = hasTool("java", "-version") && existsSync(SAXON);

const xmllint = hasTool("xmllint", "--version");

function fatalAsserts(report: string): string[] {
  return [...report.matchAll(/<svrl:failed-assert\b[^>]*flag="fatal"[^>]*>[\s\S]*?<\/svrl:failed-assert>/g)].map((match) => {
    const text = match[0].match(/<svrl:text>([\s\S]*?)<\/svrl:text>/)?.[1] ?? match[0];
    return text.replace(/\s+/g, " ").trim();
  });
}

describe.runIf(validation && java)("the e-invoices the program writes", () => {
  const folder = mkdtempSync(join(tmpdir(), "moraven-einvoice-"));
  const reports: Record<string, Record<string, string>> = { ubl: {}, cii: {} };

  beforeAll(async () => {
    const syntaxes = { ubl: buildXRechnungUbl, cii: buildZugferdCii };
    await Promise.all(
      Object.entries(syntaxes).map(async ([syntax, build]) => {
        const input = join(folder, syntax, "in");
        const output = join(folder, syntax, "out");
        mkdirSync(input, { recursive: true });
        mkdirSync(output, { recursive: true });
        for (const [name, document, category] of VARIANTS) writeFileSync(join(input, `${name}.xml`), build(document, undefined, category));
        const stylesheet = resolve(validation!, syntax, "xslt", `EN16931-${syntax.toUpperCase()}-validation.xslt`);
        await run("java", ["-jar", SAXON, `-s:${input}`, `-xsl:${stylesheet}`, `-o:${output}`], { timeout: 120_000 });
        for (const file of readdirSync(output)) reports[syntax][file.replace(/\.xml$/, "")] = readFileSync(join(output, file), "utf8");
      }),
    );
  }, 180_000);
  afterAll(() => rmSync(folder, { recursive: true, force: true }));

  it.runIf(xmllint)("writes CII that the D16B schema accepts", async () => {
    const schema = resolve(validation!, "cii", "schema", "D16B SCRDM (Subset)", "uncoupled clm", "CII", "uncefact", "data", "standard", "CrossIndustryInvoice_100pD16B.xsd");
    const files = VARIANTS.map(([name]) => join(folder, "cii", "in", `${name}.xml`));
    const { stderr } = await run("xmllint", ["--noout", "--schema", schema, ...files], { timeout: 60_000 });
    expect(stderr.split("\n").filter((line) => line && !line.endsWith(" validates"))).toEqual([]);
  });

  describe.each(["ubl", "cii"])("in %s", (syntax) => {
    it.each(VARIANTS.map(([name]) => name))("passes every rule as %s", (name) => {
      const report = reports[syntax][name];
      expect(report, `no report for ${name}`).toBeDefined();
      expect(fatalAsserts(report)).toEqual([]);
    });
  });
});
