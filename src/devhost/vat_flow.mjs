// Drives the VAT advance return of the real interface in Debian's chromium
// against a running developer host on a fresh workspace, ELSTER answered by
// the stand-in library beside the host:
//   node vat_flow.mjs <start address> <output folder> <home>
// files and pays an invoice and a bill of last month, sets the tax office
// and the sender of the invoice profile,
// accepts the data-protection notice, opens the VAT tab of "Steuern", checks
// last month's advance return with ELSTER and sends it with the identity
// card, then sees it recorded with its transfer ticket and done in the tax
// calendar; then, on the year tab of 2025 (the year whose form ELSTER
// checks), with an invoice of that year, checks the trade-tax return and
// sends it through the stand-in, confirming the responsibility, and sees it
// recorded with its transfer ticket.
// Prints one JSON line with the findings; screenshots go to the folder.
import { join } from "node:path";
import process from "node:process";
import { fileAndPay, openSession, openTaxesPage, plainText as plain, simpleReceipt, startInGerman } from "./browser_session.mjs";

const [address, output] = process.argv.slice(2);
const now = new Date();
const last = new Date(now.getFullYear(), now.getMonth() - 1, 5);
const month = `${last.getFullYear()}-${String(last.getMonth() + 1).padStart(2, "0")}`;
const tradeYear = 2025;
const receipt = (id, kind, vendor, invoiceNumber, net) => simpleReceipt(id, kind, vendor, `${month}-05`, invoiceNumber, net, 19);
const receipts = [
  receipt("5b2e7d3f-2c3e-4f40-9b5c-6d7e8f9a0b01", "income", "Kunde AG", "RE-7", 1000),
  receipt("5b2e7d3f-2c3e-4f40-9b5c-6d7e8f9a0b02", "expense", "Papeterie", "P-7", 100),
  simpleReceipt("5b2e7d3f-2c3e-4f40-9b5c-6d7e8f9a0b03", "income", "Kunde AG", `${tradeYear}-06-05`, "RE-2025-3", 2500, 19),
];
const session = await openSession(address);
const { browser, page, call, found, step } = session;
try {
  await startInGerman(session, async () => {
    for (const entry of receipts) step(`filed ${entry.invoiceNumber}`, await fileAndPay(call, entry));
  });
  // The tax office and the invoice profile's sender, which a filing needs; the page then starts afresh.
  const settings = (await call("bootstrap", {})).body.settings;
  const profile = settings.accountingProfile;
  const invoice = settings.invoiceProfile;
  const updated = await call("update_settings", { settings: {
    storageRoot: settings.storageRoot, accountingProfile: { ...profile, taxOffice: "9181", activity: "trade", businessDescription: "Grafikdesign und Druck" }, accountingProfileBase: profile,
    invoiceProfile: { ...(invoice ?? {}), taxNumber: "181/815/08155",
      sender: { ...(invoice?.sender ?? {}), name: "Muster Design", street: "Hauptstraße 1", postalCode: "80331", city: "München" } },
    invoiceProfileBase: invoice,
  } });
  step("profile", updated.status === 200 ? 200 : JSON.stringify(updated.body));
  step("notice accepted", (await call("elster_accept_notice", {})).status);
  await page.reload({ waitUntil: "load" });
  await page.getByRole("heading", { name: "Zu erledigen" }).waitFor();
  await openTaxesPage(page);
  await page.getByRole("tab", { name: "Umsatzsteuer" }).click();
  const vat = page.getByRole("region", { name: "Umsatzsteuer-Voranmeldung (Vorbereitung)" });
  await vat.waitFor();
  step("period", await vat.getByLabel("Zeitraum").evaluate((select) => select.value));
  const table = vat.getByRole("table", { name: /^Kennzahlen / });
  step("kennzahlen", (await table.locator("tr").allInnerTexts()).map(plain));
  await page.screenshot({ path: join(output, "vat-1-return.png"), fullPage: true });
  await vat.getByRole("button", { name: "Mit ELSTER prüfen" }).click();
  await vat.getByRole("button", { name: "An ELSTER senden" }).waitFor({ timeout: 60000 });
  step("checked", plain(await vat.locator(".report-accepted").first().innerText()));
  await vat.getByRole("button", { name: "An ELSTER senden" }).click();
  const dialog = page.getByRole("dialog", { name: / an ELSTER senden$/ });
  await dialog.waitFor();
  step("send lines", (await dialog.locator(".report-send-lines li").allInnerTexts()).map(plain));
  step("identity card chosen", await dialog.getByRole("button", { name: "Personalausweis" }).getAttribute("aria-pressed"));
  await page.screenshot({ path: join(output, "vat-2-send.png") });
  await dialog.getByRole("button", { name: "Jetzt senden" }).click();
  await dialog.waitFor({ state: "detached", timeout: 60000 });
  const sent = vat.locator(".report-filings li");
  await sent.first().waitFor({ timeout: 30000 });
  step("sent", (await sent.allInnerTexts()).map((text) => plain(text).replace(/am .* Transferticket \S+$/, "am … Transferticket …")));
  step("ticket", /Transferticket \S+/.test(await sent.first().innerText()));
  await page.screenshot({ path: join(output, "vat-3-sent.png"), fullPage: true });
  // The overview's tax calendar counts the sent return as done.
  await page.getByRole("tab", { name: "Überblick" }).click();
  const calendar = page.getByRole("region", { name: /^Steuerkalender / });
  await calendar.waitFor();
  await calendar.getByRole("button", { name: "Alle Termine" }).click().catch(() => {});
  const sentMonth = calendar.locator(".report-deadline").filter({ hasText: `Umsatzsteuer-Voranmeldung ${new Intl.DateTimeFormat("de-DE", { month: "long", year: "numeric" }).format(last)}` });
  step("calendar done", plain(await sentMonth.locator(".chip").innerText().catch(() => "")));
  await page.screenshot({ path: join(output, "vat-4-calendar.png"), fullPage: true });
  // The trade-tax return of 2025 on the year tab, sent through the stand-in.
  await page.locator(".report-year select").selectOption(String(tradeYear));
  await page.getByRole("tab", { name: "Jahresabschluss" }).click();
  const trade = page.getByRole("region", { name: `Gewerbesteuererklärung ${tradeYear}` });
  const tradeRows = trade.getByRole("table", { name: /^Angaben der Gewerbesteuererklärung / }).locator("tr");
  await tradeRows.nth(1).waitFor({ timeout: 30000 });
  step("trade-tax rows", (await tradeRows.allInnerTexts()).map(plain));
  step("trade-tax duty", plain(await trade.getByText(/^Dein Gewerbeertrag/).innerText()));
  await trade.scrollIntoViewIfNeeded();
  await trade.screenshot({ path: join(output, "vat-5-trade-tax.png") });
  await trade.getByRole("button", { name: "Mit ELSTER prüfen" }).click();
  await trade.getByRole("button", { name: "An ELSTER senden" }).waitFor({ timeout: 60000 });
  step("trade-tax checked", plain(await trade.locator(".report-accepted").innerText()));
  await trade.getByRole("button", { name: "An ELSTER senden" }).click();
  const tradeDialog = page.getByRole("dialog", { name: `Gewerbesteuererklärung ${tradeYear} an ELSTER senden` });
  await tradeDialog.waitFor();
  step("trade-tax send lines", (await tradeDialog.locator(".report-send-lines li").allInnerTexts()).map(plain));
  const sendNow = tradeDialog.getByRole("button", { name: "Jetzt senden" });
  step("trade-tax waits for the confirmation", await sendNow.isDisabled());
  await tradeDialog.getByLabel(/^Ich habe die Angaben geprüft/).check();
  await page.screenshot({ path: join(output, "vat-6-trade-tax-send.png") });
  await sendNow.click();
  await tradeDialog.waitFor({ state: "detached", timeout: 60000 });
  const tradeSent = trade.locator(".report-filings li");
  await tradeSent.first().waitFor({ timeout: 30000 });
  step("trade-tax sent", (await tradeSent.allInnerTexts()).map((text) => plain(text).replace(/am .* Transferticket \S+$/, "am … Transferticket …")));
  step("trade-tax ticket", /Transferticket \S+/.test(await tradeSent.first().innerText()));
  step("trade-tax filing", (await call("elster_filings", {})).body.filter((filing) => filing.kind === "trade-tax").map((filing) => filing.period));
  await trade.screenshot({ path: join(output, "vat-7-trade-tax-sent.png") });
} catch (error) {
  found.failures.push(String(error?.stack ?? error));
  await page.screenshot({ path: join(output, "vat-failure.png") }).catch(() => {});
} finally {
  await browser.close();
}
process.stdout.write(`${JSON.stringify(found)}\n`);
