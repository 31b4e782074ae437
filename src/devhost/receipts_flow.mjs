// Drives the real interface through the receipt flow in Debian's chromium
// against a running developer host on a fresh workspace:
//   node receipts_flow.mjs <start address> <output folder>
// drops a text PDF, a photo and an XRechnung into the inbox, checks what was
// read and where, corrects and files each, finds them in the receipt list
// (search, filter, paging), moves one to the trash, previews it there and
// restores it.
// Prints one JSON line with the findings; screenshots go to the folder.
import { randomUUID } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import process from "node:process";
import { dropFile, openSession, startInGerman } from "./browser_session.mjs";
import { makeReceipts } from "./receipt_fixtures.mjs";

const [address, output] = process.argv.slice(2);
const fixtures = mkdtempSync(join(tmpdir(), "moraven-receipts-"));
const receipts = makeReceipts(fixtures);
const session = await openSession(address);
const { browser, page, call, found, step } = session;
try {
  await startInGerman(session);

  const drop = (path, name, type) => dropFile(page, path, name, type);
  const editor = page.locator(".receipt-editor");
  const field = (label) => editor.getByLabel(label, { exact: true });
  const readEditor = async () => ({
    vendor: await editor.locator(".partner-field input").first().inputValue(),
    number: await field("Rechnungsnummer").inputValue(),
    date: await field("Rechnungsdatum").inputValue(),
    due: await field("Fällig am").inputValue(),
    gross: await field("Bruttobetrag").inputValue(),
    net: await editor.locator('[data-field="net"]').textContent(),
    vat: await editor.locator('[data-field="vat"]').textContent(),
    taxCase: await field("Steuerfall").inputValue(),
    marks: await editor.locator(".reading-mark").evaluateAll((marks) => marks.map((m) => m.dataset.fields)),
  });
  const file = async () => {
    // A notice may lie over the dialog's footer; the button is pressed as such.
    await editor.getByRole("button", { name: "Fertig" }).dispatchEvent("click");
    await editor.waitFor({ state: "detached" });
  };

  // A PDF with a text layer.
  await drop(receipts.pdf, "nordlicht-rechnung.pdf", "application/pdf");
  await editor.waitFor();
  await editor.locator(".reading-mark").nth(2).waitFor({ timeout: 60000 });
  const pdfRead = await readEditor();
  step("pdf read", pdfRead);
  await page.screenshot({ path: join(output, "receipts-pdf-editor.png") });
  await field("Wofür").fill("Druckerzubehör Büro");
  await field("Rechnungsnummer").fill("NB-2025-0417-K");
  // The sender the document names becomes a supplier when the receipt is filed.
  await editor.getByRole("button", { name: "„Nordlicht Bürotechnik GmbH“ als neuen Lieferanten anlegen" }).click();
  await editor.getByText("„Nordlicht Bürotechnik GmbH“ wird beim Speichern angelegt").waitFor();
  await file();
  const partners = (await call("bootstrap", {})).body?.customers ?? [];
  step("pdf filed", partners.map((partner) => `${partner.role}: ${partner.name}`));

  // A photo of the same page: recognised by the bundled engine.
  const started = Date.now();
  await drop(receipts.photo, "nordlicht-foto.jpg", "image/jpeg");
  await editor.waitFor({ timeout: 150000 });
  await editor.locator(".reading-mark").nth(1).waitFor({ timeout: 60000 }).catch(() => {});
  const photoRead = await readEditor();
  const recognised = await editor.locator(".extracted-text").textContent().catch(() => "");
  step("photo read", { ...photoRead, seconds: Math.round((Date.now() - started) / 1000), text: recognised });
  await page.screenshot({ path: join(output, "receipts-photo-editor.png") });
  await editor.locator(".partner-field input").first().fill("Nordlicht Foto-Beleg");
  await file();

  // A structured e-invoice: no preview, no reading spots.
  await drop(receipts.xml, "webstube-xrechnung.xml", "application/xml");
  await editor.waitFor();
  step("xml read", { ...(await readEditor()), note: await editor.getByText("Strukturierte E-Rechnung").count() });
  await page.screenshot({ path: join(output, "receipts-xml-editor.png") });
  await file();
  await page.screenshot({ path: join(output, "receipts-inbox.png") });

  // The receipt list: search, filters, paging.
  await page.getByRole("button", { name: /^Einnahmen & Ausgaben/ }).first().click();
  await page.getByRole("heading", { name: "Einnahmen & Ausgaben" }).waitFor();
  const rows = page.locator(".receipt-list-row");
  const titles = async () => rows.locator(".receipt-row-title").allTextContents();
  await page.getByRole("combobox", { name: "Zeitraum" }).selectOption("all").catch(() => {});
  await rows.first().waitFor();
  await page.waitForTimeout(400);
  step("list all", await titles());
  await page.getByRole("searchbox").fill("Webstube");
  await page.waitForFunction(() => document.querySelectorAll(".receipt-list-row").length === 1);
  step("list search", await titles());
  await page.getByRole("searchbox").fill("");
  await page.getByRole("button", { name: "Filter" }).click();
  await page.getByLabel("Belegstatus").selectOption("Abgelegt");
  await page.waitForTimeout(600);
  step("list filed", await titles());
  // Enough receipts for a second page: saved through the backend, then paged in the list.
  for (let n = 1; n <= 26; n += 1) {
    const saved = await call("save_receipt", { archive: true, receipt: {
      id: randomUUID(), kind: "expense", vendor: `Papierhandel ${n}`, invoiceNumber: `P-${n}`, invoiceDate: "2025-02-10", grossAmount: 11.9,
      netAmount: 10, vatAmount: 1.9, deductibleVatAmount: 1.9, vatRate: 19, taxCase: "standard", currency: "EUR", category: "Büro",
      status: "Zu prüfen", notes: "", createdAt: "2025-02-10T10:00:00Z" } });
    if (saved.status !== 200) throw new Error(`save_receipt: ${JSON.stringify(saved.body)}`);
  }
  await page.reload({ waitUntil: "load" });
  await page.getByRole("heading", { name: "Einnahmen & Ausgaben" }).waitFor();
  await page.getByRole("combobox", { name: "Zeitraum" }).selectOption("all").catch(() => {});
  await page.locator(".paging-bar").waitFor();
  const pageText = async () => page.locator(".paging-page").textContent();
  const firstPage = { rows: await rows.count(), page: await pageText() };
  await page.getByRole("button", { name: "Nächste Seite" }).click().catch(() => page.locator(".paging-bar button").last().click());
  await page.waitForFunction(() => document.querySelectorAll(".receipt-list-row").length < 25);
  step("list paged", { first: firstPage, second: { rows: await rows.count(), page: await pageText() } });
  await page.screenshot({ path: join(output, "receipts-list.png") });

  // The trash.
  await page.getByRole("searchbox").fill("Webstube");
  await page.waitForFunction(() => document.querySelectorAll(".receipt-list-row").length === 1);
  await rows.first().getByRole("button", { name: /Beleg öffnen/ }).last().click();
  await page.getByRole("menuitem", { name: "In Papierkorb" }).click();
  await page.locator("[role=alertdialog], [role=dialog]").filter({ hasText: "Beleg entfernen?" })
    .getByRole("button", { name: "In Papierkorb" }).click();
  await page.waitForFunction(() => document.querySelectorAll(".receipt-list-row").length === 0);
  step("trashed", true);
  await page.screenshot({ path: join(output, "receipts-trashed.png") });

  // The trash keeps it: its preview, then restoring it puts it back in the list.
  await page.getByRole("button", { name: "Einstellungen" }).first().click();
  await page.getByRole("button", { name: /Daten & Sicherung/ }).first().click();
  await page.getByRole("button", { name: /Papierkorb öffnen/ }).click();
  const trash = page.getByRole("dialog", { name: /^Papierkorb · / });
  step("trash", await trash.getByRole("heading").first().innerText());
  await trash.getByRole("button", { name: "Vorschau" }).click();
  const preview = page.getByRole("dialog", { name: /Webstube/ });
  await preview.waitFor();
  step("trash preview", (await preview.locator(".document-placeholder").innerText()).replace(/\s+/g, " "));
  await page.screenshot({ path: join(output, "receipts-trash-preview.png") });
  await preview.getByRole("button", { name: "Vorschau schließen" }).click();
  await preview.waitFor({ state: "detached" });
  await trash.getByRole("button", { name: "Wiederherstellen" }).click();
  await page.getByText("Beleg wiederhergestellt.").first().waitFor();
  await trash.getByText("Der Papierkorb ist leer.").waitFor();
  await trash.getByRole("button", { name: "Papierkorb schließen" }).click();
  await page.getByRole("button", { name: "Einnahmen & Ausgaben" }).first().click();
  await page.getByRole("combobox", { name: "Zeitraum" }).selectOption("all");
  await page.getByRole("searchbox").fill("Webstube");
  await page.waitForFunction(() => document.querySelectorAll(".receipt-list-row").length === 1);
  step("restored", await titles());
} catch (failure) {
  found.failures.push(String(failure?.stack ?? failure));
  found.text = await page?.evaluate(() => document.body.innerText.slice(0, 2000)).catch(() => null);
  await page?.screenshot({ path: join(output, "receipts-failure.png") }).catch(() => {});
} finally {
  console.log(JSON.stringify(found));
  await browser.close();
  rmSync(fixtures, { recursive: true, force: true });
}
