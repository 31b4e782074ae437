// Drives the real interface through the sales side in Debian's chromium
// against a running developer host on a fresh workspace:
//   node sales_flow.mjs <start address> <output folder>
// stores the invoice profile, creates a customer, writes an invoice with two
// VAT rates, previews it, issues it, finds it in the sales overview, writes
// a credit note for it, cancels it, filters by payment status, removes the
// test invoice with its cancellation, and saves and deletes a draft.
// Prints one JSON line with the findings; screenshots go to the folder.
import { join } from "node:path";
import process from "node:process";
import { createRequire } from "node:module";
import { openSession, startInGerman } from "./browser_session.mjs";
import { createCustomer, CUSTOMER_CHOICE, storeInvoiceProfile, toasts } from "./sales_session.mjs";

const { PDFDocument } = createRequire(new URL("../../ui/package.json", import.meta.url))("pdf-lib");

const [address, output] = process.argv.slice(2);
const session = await openSession(address);
const { browser, page, call, found, step } = session;
const text = async (locator) => (await locator.innerText()).replace(/\s+/g, " ").trim();
const toast = async () => text(page.locator(".toast").last());
const toastWith = toasts(page);
try {
  await startInGerman(session);
  await storeInvoiceProfile(session);
  await createCustomer(session);
  step("customer saved", await text(page.locator(".customers-view .sales-row").first()));

  await page.getByRole("button", { name: "Rechnungen & Angebote" }).first().click();
  await page.getByRole("button", { name: "Rechnung erstellen" }).click();
  const composer = page.getByRole("dialog", { name: "Rechnungsentwurf" });
  await composer.waitFor();
  await composer.getByLabel("Gespeicherter Kunde").selectOption({ label: CUSTOMER_CHOICE });
  const lines = composer.locator(".sales-line");
  await lines.nth(0).getByLabel("Beschreibung").fill("Gestaltung Logo");
  await lines.nth(0).getByLabel("Menge *").fill("10");
  await lines.nth(0).getByLabel("Einzel netto *").fill("85");
  await composer.getByRole("button", { name: "Position hinzufügen" }).click();
  await lines.nth(1).getByLabel("Beschreibung").fill("Fachbuch Typografie");
  await lines.nth(1).getByLabel("Einheit").fill("Stück");
  await lines.nth(1).getByLabel("Menge *").fill("2");
  await lines.nth(1).getByLabel("Einzel netto *").fill("24,90");
  await lines.nth(1).getByLabel("USt.").selectOption({ label: "7 %" });
  await composer.getByLabel("Einleitung").click();
  step("totals", await text(composer.locator(".sales-totals")));
  step("status", await text(composer.locator(".chip").first()));
  await composer.getByRole("button", { name: "Vorschau" }).click();
  await composer.locator(".sales-preview canvas").first().waitFor({ timeout: 30000 });
  step("preview pages", await composer.locator(".sales-preview canvas").count());
  await page.screenshot({ path: join(output, "sales-1-composer-preview.png") });

  await composer.getByRole("button", { name: /ausstellen$/ }).click();
  await composer.waitFor({ state: "detached", timeout: 60000 });
  step("issued", await toast());
  const row = page.locator(".sales-overview .sales-row", { hasText: "Nordlicht Media GmbH" }).first();
  await row.waitFor();
  step("listed", await text(row));
  await page.screenshot({ path: join(output, "sales-2-overview.png") });

  const listed = await call("receipt_page", { request: { page: 0, pageSize: 10, invoicesOnly: true } });
  const invoice = listed.body?.items?.[0];
  step("stored", { number: /^\d{6}-\d{4}-[0-9A-Z]{4}$/.test(invoice?.invoiceNumber ?? ""), gross: invoice?.grossAmount, original: Boolean(invoice?.originalPath) });

  // A second invoice under the same number is refused by the backend.
  const context = await call("receipt_context", { id: invoice.id });
  const stored = context.body?.receipts?.find((receipt) => receipt.id === invoice.id);
  const copy = { ...stored, id: "0b7e5c1a-3f2d-4e6b-9c8a-1d2e3f4a5b6c", versionEventId: undefined, originalPath: undefined, originalFileName: undefined, filedPath: undefined, mimeType: undefined, status: "Zu prüfen" };
  const blank = await PDFDocument.create();
  blank.addPage();
  const taken = await call("save_generated_invoice", { receipt: copy, pdfBytes: Array.from(await blank.save()) });
  step("number taken", { status: taken.status, text: String(taken.body) });

  const openInvoice = async () => {
    await page.locator(".sales-overview .sales-row", { hasText: invoice.invoiceNumber }).first().locator(".sales-row-name").click();
    const opened = page.getByRole("dialog", { name: invoice.invoiceNumber });
    await opened.waitFor();
    return opened;
  };
  const menuAction = async (dialog, name) => {
    await dialog.getByRole("button", { name: "Weitere Aktionen" }).click();
    await dialog.getByRole("menuitem", { name }).click();
  };
  let opened = await openInvoice();
  await opened.getByRole("button", { name: "Weitere Aktionen" }).click();
  step("more actions", await opened.getByRole("menuitem").allInnerTexts());
  await page.screenshot({ path: join(output, "sales-3-more-actions.png") });
  await opened.getByRole("button", { name: "Weitere Aktionen" }).click();
  await menuAction(opened, "Rechnung stornieren");
  const cancel = page.getByRole("dialog", { name: /stornieren$/ });
  await cancel.getByLabel("Grund der Stornierung *").fill("Falscher Empfänger");
  await cancel.getByRole("button", { name: "Stornorechnung ausstellen" }).click();
  await Promise.race([cancel.waitFor({ state: "detached", timeout: 60000 }), page.locator(".toast-error").waitFor({ timeout: 60000 })]);
  if (await cancel.isVisible()) throw new Error(`not cancelled: ${await toast()}`);
  step("cancelled", await toastWith("Stornorechnung"));
  await page.locator(".sales-overview .sales-row").nth(1).waitFor();
  step("rows", await Promise.all((await page.locator(".sales-overview .sales-row").all()).map(text)));
  await page.screenshot({ path: join(output, "sales-4-cancelled.png") });

  // The status filter lists the cancelled invoice and its cancellation.
  await page.getByLabel("Zahlungsstatus").selectOption({ label: "Storniert" });
  await page.waitForFunction(() => document.querySelectorAll(".sales-overview .sales-row").length === 2);
  step("filtered", await page.locator(".sales-overview .sales-row .chip").allInnerTexts());
  await page.getByLabel("Zahlungsstatus").selectOption({ label: "Alle Rechnungen" });

  // The test invoice goes with its cancellation once its number is typed.
  opened = await openInvoice();
  await menuAction(opened, "Testrechnung entfernen");
  const remove = page.getByRole("dialog", { name: "Testrechnung entfernen" });
  await remove.getByLabel("Grund *").selectOption({ label: "Testrechnung" });
  const confirm = remove.getByRole("button", { name: "Rechnung und Stornos entfernen" });
  await remove.getByLabel(/^Zur Bestätigung/).fill(`${invoice.invoiceNumber}x`);
  step("wrong number", await confirm.isDisabled());
  await remove.getByLabel(/^Zur Bestätigung/).fill(invoice.invoiceNumber);
  await confirm.click();
  await remove.waitFor({ state: "detached", timeout: 60000 });
  step("removed", await toastWith("entfernt"));
  await page.getByText("Noch keine Rechnungen").waitFor().catch(() => {});
  step("left", await text(page.locator(".sales-overview")));

  // A saved draft is listed first and can be deleted.
  await page.getByRole("button", { name: "Rechnung erstellen" }).click();
  const draft = page.getByRole("dialog", { name: "Rechnungsentwurf" });
  await draft.getByLabel("Gespeicherter Kunde").selectOption({ label: CUSTOMER_CHOICE });
  await draft.locator(".sales-line").first().getByLabel("Beschreibung").fill("Beratung");
  await draft.locator(".sales-line").first().getByLabel("Einzel netto *").fill("90");
  await draft.getByRole("button", { name: "Entwurf speichern" }).click();
  await draft.waitFor({ state: "detached", timeout: 30000 });
  step("draft saved", await toastWith("Entwurf"));
  const draftRow = page.locator("#sales-drafts + .sales-rows .sales-row").first();
  await draftRow.waitFor();
  step("draft listed", await text(page.locator("#sales-drafts")));
  await page.screenshot({ path: join(output, "sales-5-draft.png") });
  await draftRow.getByRole("button", { name: "Entwurf löschen" }).click();
  await page.getByRole("alertdialog", { name: "Entwurf löschen?" }).getByRole("button", { name: "In Papierkorb" }).click();
  await draftRow.waitFor({ state: "detached" });
  step("draft deleted", await toastWith("Papierkorb"));

  // A credit note for a new invoice refers to its number.
  await page.getByRole("button", { name: "Rechnung erstellen" }).click();
  const second = page.getByRole("dialog", { name: "Rechnungsentwurf" });
  await second.getByLabel("Gespeicherter Kunde").selectOption({ label: CUSTOMER_CHOICE });
  await second.locator(".sales-line").first().getByLabel("Beschreibung").fill("Beratung");
  await second.locator(".sales-line").first().getByLabel("Einzel netto *").fill("100");
  const day = (offset) => {
    const date = new Date();
    date.setDate(date.getDate() + offset);
    return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, "0")}-${String(date.getDate()).padStart(2, "0")}`;
  };
  await second.getByLabel("Diese Rechnung wiederholt sich").check();
  step("recurring", { rhythm: await second.getByLabel("Rhythmus").inputValue(), next: await second.getByLabel("Nächster Entwurf").inputValue() > day(27) });
  await second.getByLabel("Diese Rechnung wiederholt sich").uncheck();
  await second.getByLabel("Rechnungsdatum *").fill(day(-3));
  step("due moved", await second.getByLabel("Zahlbar bis *").inputValue() === day(11));
  await second.getByRole("button", { name: /ausstellen$/ }).click();
  const question = page.getByRole("alertdialog", { name: "Mit welchem Datum ausstellen?" });
  await question.waitFor();
  step("issue date question", await Promise.all((await question.getByRole("button").all()).map(text)));
  await question.getByRole("button", { name: /^Heute/ }).click();
  await second.waitFor({ state: "detached", timeout: 60000 });
  const secondInvoice = (await call("receipt_page", { request: { page: 0, pageSize: 10, invoicesOnly: true } })).body.items[0];
  step("issued today", { date: secondInvoice.invoiceDate === day(0), due: secondInvoice.dueDate === day(14) });
  invoice.invoiceNumber = secondInvoice.invoiceNumber;
  opened = await openInvoice();
  await menuAction(opened, "Gutschrift erstellen");
  const credit = page.getByRole("dialog", { name: "Rechnungsentwurf" });
  await credit.waitFor();
  step("credit note", { type: await credit.getByLabel("Dokumentart").inputValue(), reference: await credit.getByLabel("Bezugsrechnung *").inputValue() === invoice.invoiceNumber });
  await credit.getByRole("button", { name: /ausstellen$/ }).click();
  await credit.waitFor({ state: "detached", timeout: 60000 });
  step("credit note issued", await toastWith("Gutschrift"));

  await page.locator(".sales-overview .sales-row").nth(1).waitFor();
  step("with credit note", await Promise.all((await page.locator(".sales-overview .sales-row").all()).map(text)));
  await page.screenshot({ path: join(output, "sales-6-credit-note.png") });
} catch (error) {
  found.failures.push(String(error?.stack ?? error));
  await page.screenshot({ path: join(output, "sales-failure.png") }).catch(() => {});
} finally {
  await browser.close();
}
process.stdout.write(`${JSON.stringify(found)}\n`);
