// Drives the real interface through the capture dialog in Debian's chromium,
// in a narrow window, against a running developer host on a fresh workspace:
//   node capture_flow.mjs <start address> <output folder>
// takes two photos of a rendered invoice (one sharp and large enough, one of
// too low a resolution), turns and crops the second, adds a dark third and
// removes it again, and accepts the scan: one PDF of two pages is imported.
// Prints one JSON line with the findings; screenshots go to the folder.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import process from "node:process";
import { openSession, startInGerman } from "./browser_session.mjs";
import { INVOICE_LINES, photoOf, textPdf } from "./receipt_fixtures.mjs";

const [address, output] = process.argv.slice(2);
const fixtures = mkdtempSync(join(tmpdir(), "moraven-capture-"));
const pdf = join(fixtures, "rechnung.pdf");
writeFileSync(pdf, textPdf(INVOICE_LINES));
const sharp = photoOf(pdf, fixtures, "scharf");
const small = photoOf(pdf, fixtures, "klein", { dpi: 100 });
const dark = join(fixtures, "dunkel.jpg");
execFileSync("convert", [sharp, "-evaluate", "multiply", "0.25", dark]);
const session = await openSession(address);
const { browser, page, found, step } = session;
try {
  await startInGerman(session);
  await page.setViewportSize({ width: 700, height: 1000 });
  await page.getByRole("button", { name: "Foto aufnehmen" }).waitFor();
  await page.locator("[data-testid=photo-camera-input]").setInputFiles([sharp, small]);
  const dialog = page.getByRole("dialog", { name: /Seiten/ });
  await dialog.waitFor();
  step("title", await dialog.getByRole("heading").first().innerText());
  const callout = dialog.locator(".capture-callout");
  await callout.filter({ hasNotText: "wird geprüft" }).waitFor({ timeout: 60000 });
  step("first page", await callout.innerText());
  await dialog.getByRole("button", { name: /Seite 2 von 2/ }).click();
  await callout.filter({ hasText: "Aufnahme bitte prüfen" }).waitFor({ timeout: 60000 });
  step("second page", (await callout.innerText()).replace(/\s+/g, " "));

  // Turned to the right, the handle shown on top crops the picture's left side.
  await dialog.getByRole("button", { name: "Nach rechts drehen" }).click();
  const top = dialog.getByRole("slider", { name: "Oberen Rand zuschneiden" });
  await top.focus();
  for (let i = 0; i < 5; i += 1) await page.keyboard.press("ArrowDown");
  step("cropped", await dialog.locator(".capture-crop").getAttribute("style"));
  await page.screenshot({ path: join(output, "capture-1-turned.png") });

  await dialog.locator("[data-testid=capture-add-input]").setInputFiles([dark]);
  await callout.filter({ hasText: "dunkel" }).waitFor({ timeout: 60000 });
  step("dark page", (await callout.innerText()).replace(/\s+/g, " "));
  await page.screenshot({ path: join(output, "capture-2-dark.png") });
  await dialog.getByRole("button", { name: "Seite entfernen" }).click();
  step("pages left", await dialog.locator(".capture-thumbnails button[aria-pressed]").count());
  await dialog.getByRole("button", { name: "Scan übernehmen" }).click();
  await dialog.waitFor({ state: "detached", timeout: 60000 });

  // The import opens the new receipt; its original is the scan's PDF, read by text recognition.
  const editor = page.getByRole("dialog").first();
  const kept = editor.getByText(/Original erhalten: Belegscan-/);
  await kept.waitFor({ timeout: 120000 });
  step("original", (await kept.innerText()).replace(/\d{4}-\d{2}-\d{2}-\d{2}-\d{2}/, "<time>"));
  await editor.getByLabel("Rechnungsnummer").and(editor.locator("input:not([value=''])")).waitFor({ timeout: 120000 });
  step("read", { number: await editor.getByLabel("Rechnungsnummer").inputValue(), gross: await editor.getByLabel("Bruttobetrag").inputValue() });
  await page.screenshot({ path: join(output, "capture-3-imported.png") });
} catch (error) {
  found.failures.push(String(error?.stack ?? error));
  await page.screenshot({ path: join(output, "capture-failure.png") }).catch(() => {});
} finally {
  await browser.close();
  rmSync(fixtures, { recursive: true, force: true });
}
process.stdout.write(`${JSON.stringify(found)}\n`);
