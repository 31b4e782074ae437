// Drives the invoice composer's advances, trade-ins and sender tab in
// Debian's chromium against a running developer host on a fresh workspace:
//   node invoice_extras_flow.mjs <start address> <output folder>
// issues an advance invoice and records its payment in the composer, bills
// the rest with a final invoice that deducts the advance and credits a
// trade-in, settles the trade-in after issuing, and previews an English
// invoice with the profile's logo.
// Prints one JSON line with the findings; screenshots go to the folder.
import { join } from "node:path";
import process from "node:process";
import { openSession, startInGerman } from "./browser_session.mjs";
import { createCustomer, CUSTOMER_CHOICE, storeInvoiceProfile, toasts } from "./sales_session.mjs";

const [address, output] = process.argv.slice(2);
const session = await openSession(address);
const { browser, page, call, found, step } = session;
const text = async (locator) => (await locator.innerText()).replace(/\s+/g, " ").trim();
const toastWith = toasts(page);

/** A small PNG drawn by the page: an accent square with a white bar. */
const logoDataUrl = () => page.evaluate(() => {
  const canvas = document.createElement("canvas");
  canvas.width = 240;
  canvas.height = 80;
  const context = canvas.getContext("2d");
  context.fillStyle = "#7b3fb5";
  context.fillRect(0, 0, 240, 80);
  context.fillStyle = "#ffffff";
  context.fillRect(20, 30, 200, 20);
  return canvas.toDataURL("image/png");
});

const newInvoice = async () => {
  await page.getByRole("button", { name: "Rechnung erstellen" }).click();
  const composer = page.getByRole("dialog", { name: "Rechnungsentwurf" });
  await composer.waitFor();
  await composer.getByLabel("Gespeicherter Kunde").selectOption({ label: CUSTOMER_CHOICE });
  const line = composer.locator(".sales-line").first();
  await line.getByLabel("Beschreibung").fill("Website-Relaunch");
  await line.getByLabel("Menge *").fill("10");
  await line.getByLabel("Einzel netto *").fill("100");
  await composer.getByLabel("Einleitung").click();
  return composer;
};

try {
  await startInGerman(session);
  await storeInvoiceProfile(session);
  // Used goods are sold under the margin scheme, which offers trade-ins; the profile gets a logo.
  const { settings } = (await call("bootstrap", {})).body;
  const logo = await logoDataUrl();
  const stored = await call("update_settings", { settings: {
    storageRoot: settings.storageRoot,
    accountingProfile: { ...(settings.accountingProfile ?? {}), marginScheme: true },
    invoiceProfile: { ...settings.invoiceProfile, logoDataUrl: logo },
    invoiceProfileBase: settings.invoiceProfile,
  } });
  step("settings stored", stored.status);
  await page.reload({ waitUntil: "load" });
  await page.getByRole("heading", { name: "Zu erledigen" }).waitFor();
  await createCustomer(session);
  await page.getByRole("button", { name: "Rechnungen & Angebote" }).first().click();

  // The advance: 30 % of the work as an advance invoice, paid at once.
  let composer = await newInvoice();
  await composer.locator(".sales-line").first().getByLabel("Menge *").fill("3");
  await composer.getByRole("checkbox", { name: "Anzahlungsrechnung" }).check();
  await composer.getByLabel("Einleitung").click();
  step("advance totals", await text(composer.locator(".sales-totals")));
  await composer.getByRole("button", { name: /ausstellen$/ }).click();
  await composer.waitFor({ state: "detached", timeout: 60000 });
  step("advance issued", await toastWith("ausgestellt"));
  const advanceRow = page.locator(".sales-overview .sales-issued-row", { hasText: "Nordlicht Media GmbH" }).first();
  await advanceRow.locator(".sales-row-name").click();
  const advance = page.getByRole("dialog", { name: /^\d{6}-\d{4}-[0-9A-Z]{4}$/ });
  await advance.waitFor();
  step("payment note", await text(advance.locator(".sales-payment [role=status]")));
  await advance.getByLabel("Zahlungsdatum").fill(new Date().toISOString().slice(0, 10));
  step("payment pending", await text(advance.locator(".sales-payment [role=status]")));
  step("unsaved lock", await text(advance.locator(".sales-lock")));
  await page.screenshot({ path: join(output, "invoice-extras-1-payment.png") });
  await advance.getByRole("button", { name: "Speichern", exact: true }).click();
  step("payment saved", await toastWith("Zahlung"));
  await advance.getByRole("button", { name: "Schließen" }).last().click();
  await advance.waitFor({ state: "detached" });

  // The final invoice deducts the paid advance and credits a trade-in.
  composer = await newInvoice();
  const deduct = composer.getByRole("checkbox", { name: /^Anzahlung .* abziehen$/ });
  await page.waitForTimeout(1500);
  step("advances section", await text(composer.locator("section[aria-labelledby=sales-advances]")));
  await deduct.waitFor({ timeout: 15000 });
  step("advance offered", await text(deduct.locator("xpath=..")));
  await deduct.check();
  await composer.getByRole("button", { name: "Inzahlungnahme hinzufügen" }).click();
  await composer.getByLabel("Gegenstand *").fill("Gebrauchter Monitor, Seriennummer 4711");
  await composer.getByLabel("Angerechneter Betrag *").fill("150");
  await composer.getByLabel("Einleitung").click();
  step("final totals", await text(composer.locator(".sales-totals")));
  await composer.getByRole("button", { name: "Vorschau" }).click();
  await composer.locator(".sales-preview canvas").first().waitFor({ timeout: 30000 });
  await composer.locator(".sales-preview [role=status]").waitFor({ state: "detached", timeout: 30000 }).catch(() => {});
  step("final preview", /Zahlbetrag/.test(await composer.locator(".sales-preview").innerText()));
  await page.screenshot({ path: join(output, "invoice-extras-2-final.png") });
  await composer.getByRole("button", { name: /ausstellen$/ }).click();
  step("final issued", await toastWith("ausgestellt"));
  const tradeIns = page.getByRole("dialog", { name: "Inzahlungnahmen verrechnen" });
  await tradeIns.waitFor({ timeout: 60000 });
  await tradeIns.getByRole("button", { name: "Verrechnen" }).click();
  step("trade-in settled", await toastWith("Inzahlungnahme verrechnet"));
  await tradeIns.getByText(/^Verrechnet am/).waitFor();
  await page.screenshot({ path: join(output, "invoice-extras-3-trade-in.png") });
  await tradeIns.getByRole("button", { name: "Schließen" }).last().click();
  const purchases = await call("receipt_page", { request: { page: 0, pageSize: 20, search: "-A1" } });
  step("purchase receipt", (purchases.body?.items ?? []).some((item) => /-A1$/.test(item.invoiceNumber ?? "")));

  // The sender tab shows the logo and offers English documents; the English invoice is previewed.
  for (const dialog of await page.getByRole("dialog").all()) {
    await dialog.getByRole("button", { name: "Schließen" }).last().click().catch(() => {});
  }
  composer = await newInvoice();
  await composer.getByRole("tab", { name: "Absender & Design" }).click();
  const shown = composer.getByRole("img", { name: "Logo" });
  await shown.waitFor();
  step("logo shown", (await shown.getAttribute("src")).startsWith("blob:"));
  await composer.getByRole("checkbox", { name: "Englische Dokumente anbieten" }).check();
  await page.screenshot({ path: join(output, "invoice-extras-4-sender.png") });
  await composer.getByRole("tab", { name: "Rechnung" }).click();
  await composer.getByLabel("Sprache des Dokuments").selectOption("en");
  await composer.getByRole("button", { name: "Vorschau" }).click();
  await composer.locator(".sales-preview canvas").first().waitFor({ timeout: 30000 });
  await page.waitForFunction(() => /Invoice/.test(document.querySelector(".sales-preview")?.textContent ?? ""), null, { timeout: 30000 });
  const previewText = await composer.locator(".sales-preview").innerText();
  step("english preview", { invoice: /Invoice/.test(previewText), closing: /Thank you for working with us\./.test(previewText) });
  await page.screenshot({ path: join(output, "invoice-extras-5-english-preview.png") });
} catch (error) {
  found.failures.push(String(error));
  await page.screenshot({ path: join(output, "invoice-extras-failure.png") }).catch(() => {});
}
await browser.close();
console.log(JSON.stringify(found));
