// @vitest-environment node
// The e-invoices the program writes, kept as fixtures beside the backend's
// e-invoice reader with the amounts they must be read back to: this test
// fails when the writers change them, and writes them anew with
// MORAVEN_WRITE_FIXTURES=1.

import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { buildZugferdCii } from "./cii";
import { VARIANTS } from "./einvoiceVariants";
import { amountDue, centRound, documentSign, documentTotals } from "./totals";
import { buildXRechnungUbl } from "./ubl";

const FOLDER = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "src", "invoice_import", "fixtures", "written");
const writing = process.env.MORAVEN_WRITE_FIXTURES === "1";

/** The file contents the writers give, by file name, and the amounts of each document, signed like the receipt. */
function written(): Record<string, string> {
  const files: Record<string, string> = {};
  const amounts: Record<string, unknown> = {};
  for (const [name, document, category] of VARIANTS) {
    files[`${name}.ubl.xml`] = buildXRechnungUbl(document, undefined, category);
    files[`${name}.cii.xml`] = buildZugferdCii(document, undefined, category);
    const totals = documentTotals(document);
    const sign = documentSign(document.documentType);
    amounts[name] = {
      net: sign * centRound(totals.net), vat: sign * centRound(totals.tax), gross: sign * centRound(totals.gross),
      payable: Math.abs(amountDue(document)), currency: document.currency,
    };
  }
  files["amounts.json"] = `${JSON.stringify(amounts, null, 2)}\n`;
  return files;
}

describe("the written e-invoice fixtures", () => {
  const files = written();
  if (writing) {
    mkdirSync(FOLDER, { recursive: true });
    for (const [name, content] of Object.entries(files)) writeFileSync(join(FOLDER, name), content);
  }
  it.each(Object.keys(files))("hold what the writers give for %s", (name) => {
    const path = join(FOLDER, name);
    expect(existsSync(path), `${name} is missing; write the fixtures with MORAVEN_WRITE_FIXTURES=1`).toBe(true);
    expect(readFileSync(path, "utf8"), `${name} differs; write the fixtures anew with MORAVEN_WRITE_FIXTURES=1`).toBe(files[name]);
  });
});
