// Drives the real interface through the bank view in Debian's chromium
// against a running developer host on a fresh workspace, the host's file
// dialogs answering inside a folder of its own (--dialog-folder):
//   node bank_flow.mjs <start address> <output folder>
// files one invoice, imports a CSV statement into a new account, sees the
// customer's payment matched to the invoice and confirms it, books the bank
// fees without a receipt, makes a private withdrawal a rule and splits a
// payment less a fee into its invoice and a booking of the fee.
// Prints one JSON line with the findings; screenshots go to the folder.
import { join } from "node:path";
import process from "node:process";
import { openSession, startInGerman } from "./browser_session.mjs";

const [address, output] = process.argv.slice(2);
const year = new Date().getFullYear();
const receiptId = "7d444840-9dc0-41d1-b245-5ffdce74fad2";
const invoice = {
  id: receiptId, kind: "income", vendor: "Kunde AG", invoiceDate: `${year}-02-20`, invoiceNumber: "RE 2025-00421", netAmount: 1000, vatRate: 19,
  vatAmount: 190, deductibleVatAmount: 0, taxCase: "standard", grossAmount: 1190, currency: "EUR", category: "Dienstleistungen",
  status: "Zu prüfen", notes: "", createdAt: `${year}-02-20T10:00:00+00:00`,
};
const secondInvoice = { ...invoice, id: "0b5e8f3a-1c2d-4e6f-9a8b-7c6d5e4f3a2b", invoiceNumber: "RE 2025-00422", netAmount: 420.17, vatAmount: 79.83, grossAmount: 500 };
const statement = [
  "Buchungstag;Valutadatum;Buchungstext;Verwendungszweck;Beguenstigter/Zahlungspflichtiger;Kontonummer/IBAN;Betrag;Waehrung",
  `03.03.${year};03.03.${year};GUTSCHRIFT;RE 2025-00421;Kunde AG;DE02120300000000202051;1.190,00;EUR`,
  `31.03.${year};31.03.${year};ENTGELT;Entgelt Kontoführung;;;-12,90;EUR`,
  `04.03.${year};04.03.${year};UEBERWEISUNG;Privatentnahme;Max Muster;DE12500105170648489890;-200,00;EUR`,
  `06.03.${year};06.03.${year};GUTSCHRIFT;RE 2025-00422 abzgl. Gebuehr;Kunde AG;DE02120300000000202051;490,00;EUR`,
].join("\r\n") + "\r\n";

const session = await openSession(address);
const { browser, page, call, found, step } = session;
const lineTexts = async () => (await page.locator(".bank-line .bank-line-main").allInnerTexts()).map((text) => text.replace(/\s+/g, " ").trim());
const notice = (text) => page.getByText(text).first().waitFor().then(() => true, () => false);
try {
  await startInGerman(session, async () => {
    step("invoice filed", (await call("save_receipt", { receipt: invoice, archive: false })).status);
    step("second invoice filed", (await call("save_receipt", { receipt: secondInvoice, archive: false })).status);
  });
  // The statement lies in the dialog folder as the file saved last, which the open dialog answers.
  const bytes = Buffer.from(statement, "latin1").toString("base64");
  step("statement placed", (await call("write_export_file", { fileName: "umsaetze.csv", bytes })).status);

  await page.getByRole("button", { name: "Bank", exact: true }).first().click();
  await page.getByText("Noch kein Bankkonto").first().waitFor();
  await page.getByRole("button", { name: "Kontoauszug importieren" }).first().click();
  const form = page.getByRole("dialog", { name: "Kontoauszug importieren" });
  await form.waitFor();
  step("preview", await form.locator("p").first().innerText());
  await form.getByLabel("Name *").fill("Geschäftskonto");
  await form.getByLabel("Saldo am").fill(`${year - 1}-12-31`);
  await form.getByLabel("Saldo", { exact: true }).fill("500");
  await page.screenshot({ path: join(output, "bank-1-import.png") });
  await form.getByRole("button", { name: "Importieren" }).click();
  await form.waitFor({ state: "detached" });
  step("imported", await notice("4 neue Umsätze importiert."));

  const customer = page.locator(".bank-line").filter({ hasText: "GUTSCHRIFT RE 2025-00421" });
  await customer.getByText("→ RE 2025-00421").waitFor();
  step("matched", (await customer.locator(".bank-proposal").innerText()).replace(/\s+/g, " "));
  step("safe banner", await page.getByText("1 sichere Zuordnung").isVisible());
  await page.screenshot({ path: join(output, "bank-2-matched.png") });
  await customer.getByRole("button", { name: "Übernehmen" }).click();
  step("confirmed", await notice("1 Zahlung erfasst."));
  await customer.waitFor({ state: "detached" });

  const fees = page.locator(".bank-line").filter({ hasText: "Entgelt Kontoführung" });
  await fees.locator(".row-menu-trigger").click();
  await page.getByRole("menuitem", { name: "Ohne Beleg buchen" }).click();
  const booking = page.getByRole("dialog", { name: /ohne Beleg buchen/ });
  await booking.waitFor();
  step("booking kind", await booking.getByRole("radio", { name: "Bankgebühren" }).isChecked());
  await page.screenshot({ path: join(output, "bank-3-booking.png") });
  await booking.getByRole("button", { name: "Buchen" }).click();
  await booking.waitFor({ state: "detached" });
  step("booked", await notice("1 Zahlung erfasst."));
  await fees.waitFor({ state: "detached" });

  const withdrawal = page.locator(".bank-line").filter({ hasText: "Max Muster" });
  await withdrawal.getByRole("button", { name: "Aktionen für Max Muster" }).click();
  await page.getByRole("menuitem", { name: "Immer privat" }).click();
  step("rule added", await notice(/^Regel angelegt/));
  await withdrawal.waitFor({ state: "detached" });
  // The second invoice came in less a fee: the line is split into the invoice and a booking of the fee.
  const partial = page.locator(".bank-line").filter({ hasText: "RE 2025-00422" });
  await partial.locator(".row-menu-trigger").click();
  await page.getByRole("menuitem", { name: "Aufteilen" }).click();
  const split = page.getByRole("dialog", { name: /aufteilen/ });
  await split.waitFor();
  const first = split.locator(".bank-split-part").first();
  await first.getByLabel("Beleg", { exact: true }).selectOption("0b5e8f3a-1c2d-4e6f-9a8b-7c6d5e4f3a2b");
  await first.getByLabel("Betrag").fill("500");
  step("split over", (await split.getByRole("status").innerText()).replace(/\s+/g, " "));
  await split.getByRole("button", { name: "Teil hinzufügen" }).click();
  const second = split.locator(".bank-split-part").nth(1);
  step("split added", await second.getByLabel("Art").inputValue());
  await second.getByLabel("Bezeichnung *").fill("Gebühr Kunde AG");
  await second.getByLabel("Kategorie").selectOption("Bankgebühren");
  step("split status", (await split.getByRole("status").innerText()).replace(/\s+/g, " "));
  await page.screenshot({ path: join(output, "bank-4-split.png") });
  await split.getByRole("button", { name: "Aufteilung übernehmen" }).click();
  await split.waitFor({ state: "detached" });
  step("split", await notice("2 Zahlungen erfasst."));
  await partial.waitFor({ state: "detached" });
  step("open left", await lineTexts());

  await page.locator(".bank-filters label").filter({ hasText: /^Alle$/ }).click();
  await page.locator(".bank-line").nth(3).waitFor();
  step("all lines", await lineTexts());
  step("balance", (await page.locator(".bank-balance").first().innerText()).replace(/\s+/g, " "));
  await page.screenshot({ path: join(output, "bank-5-decided.png") });

  const overview = await call("bank_overview", {});
  const account = overview.body?.accounts?.[0];
  step("stored", { counts: account?.counts, rules: overview.body?.rules?.map((rule) => rule.counterparty) });
  const context = await call("payment_context", { receiptId });
  const row = context.body?.payments?.receiptPayments?.find((r) => r.receiptId === receiptId);
  step("invoice paid", { paid: row?.paidAmountCents, remaining: row?.remainingAmountCents });
  const page0 = await call("receipt_page", { request: { page: 0, pageSize: 10 } });
  step("receipts", (page0.body?.items ?? []).map((item) => `${item.kind}|${item.vendor}|${item.grossAmount}|${item.category}`).sort());
} catch (error) {
  found.failures.push(String(error?.stack ?? error));
  await page.screenshot({ path: join(output, "bank-failure.png") }).catch(() => {});
} finally {
  await browser.close();
}
process.stdout.write(`${JSON.stringify(found)}\n`);
