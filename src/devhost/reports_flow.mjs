// Drives the evaluation pages of the real interface in Debian's chromium
// against a running developer host on a fresh workspace:
//   node reports_flow.mjs <start address> <output folder> <home>
// files and pays three receipts of this year, opens "Auswertung" with its
// totals, the income and expenses chart (months and quarters) and the BWA
// month table, then the EÜR on the year tab of "Steuern".
// Prints one JSON line with the findings; screenshots go to the folder.
import { join } from "node:path";
import process from "node:process";
import { fileAndPay, openSession, plainText as plain, simpleReceipt, startInGerman } from "./browser_session.mjs";

const [address, output] = process.argv.slice(2);
const year = new Date().getFullYear();
const receipt = (id, kind, vendor, date, invoiceNumber, net, rate) => simpleReceipt(id, kind, vendor, `${year}-${date}`, invoiceNumber, net, rate);
const receipts = [
  receipt("3a1f6c2e-1b2d-4e3f-8a4b-5c6d7e8f9a01", "income", "Kunde AG", "02-10", "RE-1", 500, 0),
  receipt("3a1f6c2e-1b2d-4e3f-8a4b-5c6d7e8f9a02", "expense", "Papeterie", "03-04", "P-1", 20, 19),
  receipt("3a1f6c2e-1b2d-4e3f-8a4b-5c6d7e8f9a03", "income", "Studio Nord", "03-20", "RE-2", 1000, 19),
];
const session = await openSession(address);
const { browser, page, call, found, step } = session;
try {
  await startInGerman(session, async () => {
    for (const entry of receipts) step(`filed ${entry.invoiceNumber}`, await fileAndPay(call, entry));
  });
  await page.getByRole("link", { name: "Auswertung" }).or(page.getByRole("button", { name: "Auswertung" })).first().click();
  await page.getByRole("heading", { name: "Auswertung" }).waitFor();
  const surplus = page.getByRole("region", { name: "Zahlungsüberschuss" });
  await surplus.getByText("aus 3 bezahlten Vorgängen").waitFor();
  step("cards", await Promise.all(["Einnahmen", "Ausgaben", "Zahlungsüberschuss"].map(async (name) =>
    plain(await page.getByRole("region", { name, exact: true }).innerText()))));
  const columns = page.locator(".report-column");
  step("month columns", await columns.count());
  step("march", plain(await columns.nth(2).getAttribute("aria-label")));
  step("march bars", await columns.nth(2).locator(".report-bar").evaluateAll((bars) => bars.map((bar) => bar.dataset.percent)));
  step("april bars", await columns.nth(3).locator(".report-bar").evaluateAll((bars) => bars.map((bar) => bar.dataset.percent)));
  await page.screenshot({ path: join(output, "reports-1-analysis.png"), fullPage: true });
  await page.getByRole("button", { name: "Quartale" }).click();
  step("quarters", await Promise.all([0, 1, 2, 3].map(async (index) => plain(await columns.nth(index).getAttribute("aria-label")))));
  await page.getByRole("tab", { name: "BWA" }).click();
  await page.getByRole("combobox", { name: "Monat" }).selectOption(`${year}-03`);
  const bwa = page.locator(".report-table");
  await bwa.getByText("Ergebnis").waitFor();
  await page.waitForTimeout(300);
  step("bwa", (await bwa.locator("tr").allInnerTexts()).map(plain));
  await page.screenshot({ path: join(output, "reports-2-bwa.png"), fullPage: true });

  await page.getByRole("link", { name: "Steuern" }).or(page.getByRole("button", { name: "Steuern" })).first().click();
  await page.getByRole("heading", { name: "Steuern", level: 1 }).waitFor();
  await page.getByRole("tab", { name: "Jahresabschluss" }).click();
  const euer = page.getByRole("region", { name: `Anlage EÜR ${year}` });
  await euer.waitFor();
  step("euer", (await euer.locator("table").first().locator("tr").allInnerTexts()).map(plain));
  await page.screenshot({ path: join(output, "reports-3-euer.png"), fullPage: true });
} catch (error) {
  found.failures.push(String(error?.stack ?? error));
  await page.screenshot({ path: join(output, "reports-failure.png") }).catch(() => {});
} finally {
  await browser.close();
}
process.stdout.write(`${JSON.stringify(found)}\n`);
