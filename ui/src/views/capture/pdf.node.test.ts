// @vitest-environment node
// The capture's PDF, written from two JPEG pages, read back by qpdf and poppler.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { assemblePdf } from "./pdf";

const tools = (() => {
  try {
    execFileSync("qpdf", ["--version"], { stdio: "ignore" });
    execFileSync("pdfinfo", ["-v"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
})();

describe.runIf(tools)("the capture's PDF", () => {
  const folder = mkdtempSync(join(tmpdir(), "moraven-capture-"));
  afterAll(() => rmSync(folder, { recursive: true, force: true }));

  it("holds each JPEG on a page of its pixel size, with its dictionaries in an object stream", async () => {
    const jpeg = new Uint8Array(readFileSync(join(__dirname, "../../../../fuzz/corpus/photo_original/plain.jpg")));
    const path = join(folder, "scan.pdf");
    writeFileSync(path, await assemblePdf([{ jpeg, width: 6, height: 4 }, { jpeg, width: 6, height: 4 }]));
    expect(execFileSync("qpdf", ["--check", path], { encoding: "utf8" })).toMatch(/No syntax or stream encoding errors/);
    const info = execFileSync("pdfinfo", [path], { encoding: "utf8" });
    expect(info).toMatch(/Pages:\s+2/);
    expect(info).toMatch(/Page size:\s+6 x 4 pts/);
    const objects = execFileSync("qpdf", ["--show-xref", path], { encoding: "utf8" });
    expect(objects).toMatch(/compressed; stream = \d+, index = 0/);
    execFileSync("pdftoppm", ["-png", "-r", "72", "-f", "2", "-l", "2", path, join(folder, "page")]);
  });
});
