// Drives the quotes of the real interface in Debian's chromium against a
// running developer host on a fresh workspace:
//   node quotes_flow.mjs <start address> <output folder>
// writes and issues a quote, records its acceptance, confirms four of its
// ten hours, records a delivery, bills the confirmed hours with an invoice
// and finds the quote billed.
// Prints one JSON line with the findings; screenshots go to the folder.
import { join } from "node:path";
import process from "node:process";
import { openSession, startInGerman } from "./browser_session.mjs";
import { createCustomer, CUSTOMER_CHOICE, storeInvoiceProfile, toasts } from "./sales_session.mjs";

const [address, output] = process.argv.slice(2);
const session = await openSession(address);
const { browser, page, found, step } = session;
const text = async (locator) => (await locator.innerText()).replace(/\s+/g, " ").trim();
const toastWith = toasts(page);
const quoteRow = () => page.locator(".sales-quote-row").first();
const stateOf = async () => quoteRow().locator(".chip").getAttribute("data-state");
try {
  await startInGerman(session);
  await storeInvoiceProfile(session);
  await createCustomer(session);

  await page.getByRole("button", { name: "Rechnungen & Angebote" }).first().click();
  await page.getByRole("button", { name: "Neues Angebot" }).click();
  const editor = page.getByRole("dialog", { name: "Angebotsentwurf" });
  await editor.waitFor();
  step("valid until", await editor.getByLabel("Gültig bis *").inputValue() > await editor.getByLabel("Angebotsdatum *").inputValue());
  await editor.getByLabel("Gespeicherter Kunde").selectOption({ label: CUSTOMER_CHOICE });
  const line = editor.locator(".sales-line").first();
  await line.getByLabel("Beschreibung").fill("Website-Relaunch");
  await line.getByLabel("Menge *").fill("10");
  await line.getByLabel("Einzel netto *").fill("120");
  await editor.getByLabel("Einleitung").click();
  step("quote totals", await text(editor.locator(".sales-totals")));
  await page.screenshot({ path: join(output, "quotes-1-editor.png") });
  await editor.getByRole("button", { name: "Ausstellen (PDF)" }).click();
  await editor.waitFor({ state: "detached", timeout: 60000 });
  step("quote issued", await toastWith("Angebot"));
  await quoteRow().waitFor();
  step("quote listed", { state: await stateOf(), number: /^AN-\d{6}-\d{4}-[0-9A-Z]{4}$/.test(await quoteRow().locator(".sales-row-name small").innerText()) });

  await quoteRow().getByRole("button", { name: "Angenommen" }).click();
  step("accepted", await toastWith("angenommen"));
  await page.waitForFunction(() => document.querySelector(".sales-quote-row .chip")?.getAttribute("data-state") === "accepted");
  step("state", await stateOf());

  // Four of the ten hours are confirmed.
  await quoteRow().locator("[data-row-menu-trigger]").click();
  await page.getByRole("menuitem", { name: "Auftragsbestätigung" }).click();
  const confirmation = page.getByRole("dialog", { name: /^Auftragsbestätigung zu/ });
  await confirmation.getByLabel("Bestätigte Menge").fill("4");
  await confirmation.getByLabel("Voraussichtlicher Leistungstermin (optional)").click();
  step("confirmed total", await text(confirmation.getByText(/^Bestätigt:/)));
  await page.screenshot({ path: join(output, "quotes-2-confirmation.png") });
  await confirmation.getByRole("button", { name: "Bestätigung erstellen" }).click();
  await confirmation.waitFor({ state: "detached", timeout: 60000 });
  step("confirmation", await toastWith("Auftragsbestätigung"));

  // Three of them are delivered.
  await quoteRow().locator("[data-row-menu-trigger]").click();
  await page.getByRole("menuitem", { name: "Lieferschein" }).click();
  const delivery = page.getByRole("dialog", { name: /^Lieferschein zu/ });
  const hours = delivery.getByLabel("Website-Relaunch");
  await hours.waitFor();
  step("open to deliver", await text(delivery.locator("li small").first()));
  await hours.fill("3");
  await delivery.getByRole("button", { name: "Anlegen und PDF speichern" }).click();
  await delivery.waitFor({ state: "detached", timeout: 60000 });
  step("delivery note", await toastWith("Lieferschein"));

  // The invoice bills the four confirmed hours.
  await quoteRow().getByRole("button", { name: "Rechnung erstellen" }).click();
  const invoice = page.getByRole("dialog", { name: "Rechnungsentwurf" });
  await invoice.waitFor();
  step("invoice lines", { quantity: await invoice.locator(".sales-line").first().getByLabel("Menge *").inputValue(), count: await invoice.locator(".sales-line").count() });
  step("invoice totals", await text(invoice.locator(".sales-totals")));
  await page.screenshot({ path: join(output, "quotes-3-invoice.png") });
  await invoice.getByRole("button", { name: /ausstellen$/ }).click();
  await invoice.waitFor({ state: "detached", timeout: 60000 });
  step("invoice issued", await toastWith("Rechnung"));
  await page.getByRole("button", { name: "Angebote", exact: true }).click();
  await page.waitForFunction(() => document.querySelector(".sales-quote-row .chip")?.getAttribute("data-state") === "billed", null, { timeout: 30000 });
  step("billed", await text(quoteRow()));
  await page.screenshot({ path: join(output, "quotes-4-billed.png") });
} catch (error) {
  found.failures.push(String(error?.stack ?? error));
  await page.screenshot({ path: join(output, "quotes-failure.png") }).catch(() => {});
} finally {
  await browser.close();
}
process.stdout.write(`${JSON.stringify(found)}\n`);
