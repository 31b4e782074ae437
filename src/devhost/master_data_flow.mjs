// Drives the master-data view of the real interface in Debian's chromium
// against a running developer host on a fresh workspace:
//   node master_data_flow.mjs <start address> <output folder>
// creates a customer, a supplier and a service, filters by role, archives and
// restores the supplier, merges a customer entered twice, and captures a
// supplier from an invoice.
// Prints one JSON line with the findings; screenshots go to the folder.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import process from "node:process";
import { openSession, startInGerman } from "./browser_session.mjs";
import { createCustomer, toasts } from "./sales_session.mjs";
import { makeReceipts } from "./receipt_fixtures.mjs";

const [address, output] = process.argv.slice(2);
const session = await openSession(address);
const { browser, page, found, step } = session;
const text = async (locator) => (await locator.innerText()).replace(/\s+/g, " ").trim();
const toastWith = toasts(page);
// A row the user acted on folds away for a moment after it left the list.
const rows = () => page.locator(".master-view .master-row:not(.folding-away)");
const rowTexts = async () => Promise.all((await rows().all()).map(text));
const rowMenu = async (name, action) => {
  await rows().filter({ hasText: name }).first().locator("[data-row-menu-trigger]").click();
  await page.getByRole("menuitem", { name: action }).click();
};
try {
  await startInGerman(session);
  await createCustomer(session);
  step("customer", await rowTexts());

  await page.getByRole("button", { name: "Neuer Geschäftspartner" }).click();
  let editor = page.getByRole("dialog", { name: "Geschäftspartner" });
  await editor.getByLabel("Rolle").selectOption({ label: "Lieferant" });
  await editor.getByLabel("Name *").fill("Papierwerk Süd KG");
  await editor.getByLabel("Ort").fill("Augsburg");
  await editor.getByRole("button", { name: "Speichern" }).click();
  await editor.waitFor({ state: "detached" });
  step("supplier saved", await toastWith("Papierwerk"));

  await page.getByLabel("Rolle").selectOption({ label: "Lieferanten" });
  await page.waitForFunction(() => document.querySelectorAll(".master-view .master-row:not(.folding-away)").length === 1);
  step("suppliers", await rowTexts());
  await page.getByLabel("Rolle").selectOption({ label: "Alle" });

  await rowMenu("Papierwerk", "Archivieren");
  step("archived", await toastWith("archiviert"));
  await page.getByLabel("Archiv").check();
  await page.waitForFunction(() => document.querySelectorAll(".master-view .master-row:not(.folding-away)").length === 1);
  step("archive", await rowTexts());
  await rowMenu("Papierwerk", "Wiederherstellen");
  step("restored", await toastWith("wiederhergestellt"));
  await page.getByLabel("Archiv").uncheck();

  await page.getByRole("button", { name: /^Leistungen/ }).click();
  await page.getByRole("button", { name: "Neue Leistung" }).click();
  editor = page.getByRole("dialog", { name: "Leistung" });
  await editor.getByLabel("Beschreibung *").fill("Beratung");
  await editor.getByLabel("Einheit").fill("Std.");
  await editor.getByLabel("Einzelpreis netto").fill("90");
  await editor.getByRole("button", { name: "Speichern" }).click();
  await editor.waitFor({ state: "detached" });
  step("service", await rowTexts());
  await page.getByRole("button", { name: /^Geschäftspartner/ }).click();

  // The same customer entered again is offered for merging.
  await createCustomer(session);
  const merge = page.getByRole("button", { name: "„Nordlicht Media GmbH“ vergleichen und zusammenführen" });
  await merge.waitFor();
  await page.screenshot({ path: join(output, "master-1-duplicates.png") });
  await merge.click();
  const dialog = page.getByRole("dialog", { name: "Einträge zusammenführen" });
  step("compared", await dialog.locator("tbody tr").count());
  await page.screenshot({ path: join(output, "master-2-merge.png") });
  await dialog.getByRole("button", { name: "Zusammenführen" }).click();
  await dialog.waitFor({ state: "detached" });
  step("merged", await toastWith("zusammengeführt"));
  step("partners", (await rowTexts()).length);
  await page.screenshot({ path: join(output, "master-3-partners.png") });

  // A supplier captured from an incoming invoice, read on this device.
  const fixtures = mkdtempSync(join(tmpdir(), "moraven-capture-"));
  const receipts = makeReceipts(fixtures);
  await page.getByRole("button", { name: "Aus Rechnung erfassen" }).click();
  const capture = page.getByRole("dialog", { name: "Aus Rechnung erfassen" });
  await capture.getByTestId("scan-file-input").setInputFiles(receipts.pdf);
  const review = capture.getByRole("button", { name: "Prüfen und anlegen" });
  await review.waitFor({ timeout: 60000 });
  step("capture candidates", await capture.locator(".choice-cards li strong").allTextContents());
  await page.screenshot({ path: join(output, "master-4-capture.png") });
  await review.click();
  editor = page.getByRole("dialog", { name: "Geschäftspartner" });
  step("captured", { role: await editor.getByLabel("Rolle").inputValue(), name: await editor.getByLabel("Name *").inputValue() });
  await editor.getByRole("button", { name: "Speichern" }).click();
  await editor.waitFor({ state: "detached" });
  step("captured saved", await toastWith("Nordlicht Bürotechnik"));
  rmSync(fixtures, { recursive: true, force: true });
} catch (error) {
  found.failures.push(String(error?.stack ?? error));
  await page.screenshot({ path: join(output, "master-failure.png") }).catch(() => {});
} finally {
  await browser.close();
}
process.stdout.write(`${JSON.stringify(found)}\n`);
