// @vitest-environment node
// The bundled engine and models on scans of a generated German invoice,
// photographed with noise and rotation, read by the full-text reader.
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { INVOICE_LINES, photoOf, textPdf } from "../../../../src/devhost/receipt_fixtures.mjs";
import { lineSegments } from "./ocr";
import { readFields, type TextLine } from "./reader";

const require = createRequire(import.meta.url);
const tools = (() => {
  try {
    execFileSync("pdftoppm", ["-v"], { stdio: "ignore" });
    execFileSync("convert", ["-version"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
})();

describe.runIf(tools)("recognition of a scanned German invoice", () => {
  const folder = mkdtempSync(join(tmpdir(), "moraven-scan-"));
  let worker: Awaited<ReturnType<typeof import("tesseract.js")["createWorker"]>>;

  beforeAll(async () => {
    for (const lang of ["deu", "eng"]) {
      copyFileSync(require.resolve(`@tesseract.js-data/${lang}/4.0.0_best_int/${lang}.traineddata.gz`), join(folder, `${lang}.traineddata.gz`));
    }
    const { createWorker, OEM } = await import("tesseract.js");
    worker = await createWorker(["deu", "eng"], OEM.LSTM_ONLY, { langPath: folder, cacheMethod: "none", gzip: true });
    writeFileSync(join(folder, "invoice.pdf"), textPdf(INVOICE_LINES));
  }, 60_000);
  afterAll(async () => {
    await worker?.terminate();
    rmSync(folder, { recursive: true, force: true });
  });

  it.each([
    ["a slightly turned photo", { dpi: 150, rotate: 1.2, noise: 0.25 }],
    ["a noisy, more turned scan at 200 dpi", { dpi: 200, rotate: -2.5, noise: 0.6 }],
  ])("finds total, date and VAT in %s", async (name, options) => {
    const image = photoOf(join(folder, "invoice.pdf"), folder, name.replace(/\W+/g, "-"), options);
    const { data } = await worker.recognize(image, {}, { blocks: true });
    const size = execFileSync("identify", ["-format", "%w %h", image]).toString().split(" ").map(Number) as [number, number];
    const lines: TextLine[] = [];
    for (const block of data.blocks ?? []) {
      for (const paragraph of block.paragraphs) {
        for (const line of paragraph.lines) lines.push(...lineSegments(line, size[0], size[1], 1));
      }
    }
    expect(readFields("", lines)).toMatchObject({
      grossAmount: 119, netAmount: 100, vatAmount: 19, vatRate: 19, invoiceDate: "2025-03-14", dueDate: "2025-03-28",
      invoiceNumber: "NB-2025-0417", vendor: expect.stringMatching(/^Nordlicht Bürotechnik/),
    });
  }, 60_000);
});
