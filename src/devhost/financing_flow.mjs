// Drives the real interface through the payment dialog's financing and a
// foreign-currency payment in Debian's chromium against a running developer
// host on a fresh workspace:
//   node financing_flow.mjs <start address> <output folder> <the host's home>
// files a car bill from 75 days ago and has it financed by a lender with a
// contract of twelve rates, records the two rates due since, is refused a rate
// that is all interest, adds a special repayment and saves; then pays a bill
// in US dollars with a euro amount typed by hand, the reference rate service
// being a closed port on loopback. Prints one JSON line with the findings; screenshots
// go to the folder.
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import process from "node:process";
import { openSession, startInGerman } from "./browser_session.mjs";

const [address, output, home] = process.argv.slice(2);
const day = (offset) => new Date(Date.now() + offset * 86_400_000).toISOString().slice(0, 10);
const today = day(0);
const carId = "7c1e9b40-2f6d-4a8e-b3c5-9d0a1e2f3b44";
const hostingId = "0b9d7e2c-4a1f-4e3b-8c6d-5f7a9b1c2d33";
const session = await openSession(address);
const { browser, page, call, found, step } = session;
const bill = (id, vendor, invoiceDate, gross, currency, invoiceNumber) => ({
  id, kind: "expense", vendor, invoiceDate, dueDate: today, invoiceNumber, netAmount: gross, vatRate: 0, vatAmount: 0,
  deductibleVatAmount: 0, taxCase: "tax-exempt", grossAmount: gross, currency, category: "Fahrzeugkosten", status: "Zu prüfen",
  notes: "", createdAt: `${today}T08:00:00+00:00`,
});
try {
  await startInGerman(session, async () => {
    for (const receipt of [bill(carId, "Autohaus Berger", day(-75), 1190, "EUR", "AB-2207"),
      bill(hostingId, "Cloud Hosting Inc.", today, 119, "USD", "INV-5531")]) {
      const saved = await call("save_receipt", { receipt, archive: true });
      step(`filed ${receipt.invoiceNumber}`, saved.status);
      if (saved.status !== 200) found.failures.push(`save_receipt: ${JSON.stringify(saved.body)}`);
    }
  });
  // The reference rates are asked of a closed port, so nothing leaves the machine.
  execFileSync("sqlite3", ["-cmd", ".timeout 10000", join(home, "Documents/Moraven/moraven.sqlite3"),
    "INSERT OR REPLACE INTO settings (key, value) VALUES ('ecb_data_service_url', 'http://127.0.0.1:9')"]);
  await page.getByRole("button", { name: /Zahlung erfassen.*Autohaus Berger/ }).click();
  const dialog = page.getByRole("dialog", { name: "Zahlungen" });
  await dialog.waitFor();
  const text = async (selector) => (await dialog.locator(selector).first().innerText()).replace(/\s+/g, " ");

  await dialog.getByRole("button", { name: "Finanzierung erfassen" }).click();
  await dialog.getByLabel("Kreditgeber").fill("Autobank Nord");
  await dialog.getByLabel("Laufzeit (Monate)").fill("12");
  await dialog.getByLabel("Rückzahlung insgesamt (EUR)").fill("1260,00");
  const plan = dialog.locator(".payment-form .field-hint", { hasText: /\d+ Raten zu/ });
  await plan.waitFor();
  step("plan preview", (await plan.innerText()).split(" · ").slice(0, 2));
  step("monthly", await dialog.getByLabel("Monatsrate (EUR)").inputValue());
  await page.screenshot({ path: join(output, "financing-1-contract.png") });
  await dialog.getByRole("button", { name: "Finanzierung hinzufügen" }).click();
  step("financed", await text(".payment-overview"));

  const section = dialog.locator(".payment-financing");
  await section.locator(".payment-plan li").first().waitFor();
  step("contract", await text(".payment-financing > .field-hint"));
  step("rows", await section.locator(".payment-plan li").count());
  await section.getByRole("button", { name: "2 fällige Raten als bezahlt erfassen" }).click();
  await section.getByText("2 von 12 Raten bezahlt", { exact: false }).waitFor();
  step("confirmed", (await section.locator(".payment-overview").innerText()).replace(/\s+/g, " "));
  await page.screenshot({ path: join(output, "financing-2-plan.png") });

  await section.getByRole("button", { name: "Andere Rate oder Sondertilgung erfassen" }).click();
  step("rate starts", await dialog.getByLabel("Rate (EUR)").inputValue());
  await dialog.getByLabel("Rate (EUR)").fill("200,00");
  await dialog.getByLabel("davon Zinsen (EUR)").fill("200,00");
  await dialog.getByRole("button", { name: "Rate hinzufügen" }).click();
  step("refused", await dialog.locator(".payment-alert").innerText());
  await dialog.getByLabel("davon Zinsen (EUR)").fill("0,00");
  await dialog.getByRole("checkbox", { name: "Sondertilgung" }).check();
  await dialog.getByRole("button", { name: "Rate hinzufügen" }).click();
  await section.locator(".payment-entries li").first().waitFor();
  step("special", (await section.locator(".payment-entries li").first().innerText()).replace(/\s+/g, " "));
  await page.screenshot({ path: join(output, "financing-3-special.png") });
  await dialog.getByRole("button", { name: "Speichern" }).click();
  await dialog.waitFor({ state: "detached" });
  const stored = (await call("payment_context", { receiptId: carId })).body?.payments?.settlements?.[carId];
  step("stored", { lender: stored?.lender, terms: stored?.financingTerms, kinds: stored?.entries?.map((e) => e.kind),
    special: stored?.entries?.filter((e) => e.specialRepayment).map((e) => e.amountCents) });

  // A bill in dollars: no reference rate can be fetched here, so the euro amount is typed.
  await page.getByRole("button", { name: /Zahlung erfassen.*Cloud Hosting/ }).click();
  const foreign = page.getByRole("dialog", { name: "Zahlungen" });
  await foreign.waitFor();
  await foreign.getByRole("button", { name: "Zahlung erfassen" }).click();
  const note = foreign.locator(".payment-form .field-hint[aria-live]");
  await note.filter({ hasText: "Kein EZB-Kurs" }).waitFor({ timeout: 60000 });
  step("quote failed", await note.innerText());
  await foreign.getByLabel("Betrag in Euro").fill("100,00");
  step("manual rate", await note.innerText());
  await page.screenshot({ path: join(output, "financing-4-foreign.png") });
  await foreign.getByRole("button", { name: "Zahlung hinzufügen" }).click();
  step("foreign entry", (await foreign.locator(".payment-entries li").first().innerText()).replace(/\s+/g, " "));
  await foreign.getByRole("button", { name: "Speichern" }).click();
  await foreign.waitFor({ state: "detached" });
  const paid = (await call("payment_context", { receiptId: hostingId })).body?.payments?.settlements?.[hostingId]?.entries?.[0];
  step("foreign stored", { eur: paid?.eurAmountCents, rate: paid?.exchangeRate });
} catch (error) {
  found.failures.push(String(error?.stack ?? error));
  await page.screenshot({ path: join(output, "financing-failure.png") }).catch(() => {});
} finally {
  await browser.close();
}
process.stdout.write(`${JSON.stringify(found)}\n`);
