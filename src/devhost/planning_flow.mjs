// Drives the planning view of the real interface in Debian's chromium
// against a running developer host on a fresh workspace:
//   node planning_flow.mjs <start address> <output folder> <home>
// files three monthly phone bills whose fourth and fifth are missing, opens
// "Planung" with its introduction, adds a rent contract due today and books
// it, marks one missing phone bill as not needed and sees the inbox ask for
// the other.
// Prints one JSON line with the findings; screenshots go to the folder.
import { join } from "node:path";
import process from "node:process";
import { openSession, plainText as plain, simpleReceipt, startInGerman } from "./browser_session.mjs";

const [address, output] = process.argv.slice(2);
const now = new Date();
const iso = (date) => `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, "0")}-${String(date.getDate()).padStart(2, "0")}`;
const monthsAgo = (months) => iso(new Date(now.getFullYear(), now.getMonth() - months, 3));
const bills = [4, 3, 2].map((months, index) =>
  ({ ...simpleReceipt(`7c1d2e3f-4a5b-4c6d-8e7f-00000000000${index + 1}`, "expense", "Telekom", monthsAgo(months), `T-${index + 1}`, 100, 19),
    category: "Telefon & Internet" }));

const session = await openSession(address);
const { browser, page, call, found, step } = session;
try {
  await startInGerman(session, async () => {
    for (const bill of bills) step(`filed ${bill.invoiceNumber}`, (await call("save_receipt", { receipt: bill, archive: true })).status);
  });
  await page.getByRole("button", { name: "Planung" }).or(page.getByRole("link", { name: "Planung" })).first().click();
  await page.getByRole("heading", { name: "Planung", level: 1 }).waitFor();
  const intro = page.getByRole("region", { name: "Was regelmäßig kommt" });
  step("introduction", await intro.isVisible());
  const costs = page.getByRole("region", { name: "Laufende Kosten" });
  await costs.getByText("Beleg fehlt").waitFor();
  step("cost row", plain(await costs.locator(".planning-row").first().innerText()));
  await page.screenshot({ path: join(output, "planning-1-view.png"), fullPage: true });
  await intro.getByRole("button", { name: "Verstanden" }).click();
  await intro.waitFor({ state: "detached" });
  step("introduction dismissed", true);

  await page.getByRole("button", { name: "Vertrag anlegen" }).click();
  const editor = page.getByRole("dialog", { name: "Neuer Vertrag" });
  await editor.getByLabel("Vertragspartner *").fill("Büro Mitte");
  await editor.getByLabel("Betrag pro Rate (brutto)").fill("595");
  await page.screenshot({ path: join(output, "planning-2-contract.png") });
  await editor.getByRole("button", { name: "Speichern" }).click();
  await editor.waitFor({ state: "detached" });
  const contracts = page.getByRole("region", { name: "Verträge" });
  step("contract row", plain(await contracts.locator(".planning-row").first().innerText()));
  await contracts.getByRole("button", { name: "Buchen" }).click();
  await page.getByText("Büro Mitte gebucht.").first().waitFor();
  step("booked", true);
  await contracts.getByRole("button", { name: "Buchen" }).waitFor({ state: "detached" });
  step("contract after booking", plain(await contracts.locator(".planning-row").first().innerText()));
  const stored = await call("receipt_page", { request: { page: 0, pageSize: 10, search: "Büro Mitte" } });
  const receipt = stored.body?.items?.[0];
  step("booked receipt", receipt ? [receipt.vendor, receipt.grossAmount, receipt.netAmount, receipt.category, receipt.invoiceDate === iso(now)] : stored.body);

  await costs.getByRole("button", { name: /^Telekom/ }).click();
  const handIn = page.getByRole("dialog", { name: "Telekom" });
  await handIn.waitFor();
  const missing = handIn.getByRole("list", { name: "Fehlende Belege" }).getByRole("listitem");
  step("missing before", await missing.count());
  await page.screenshot({ path: join(output, "planning-3-hand-in.png") });
  await missing.first().getByRole("button", { name: "Nicht nötig" }).click();
  await handIn.getByRole("list", { name: "Als nicht nötig markiert" }).waitFor();
  step("missing after", await missing.count());
  await handIn.getByRole("button", { name: "Schließen" }).last().click();
  await handIn.waitFor({ state: "detached" });
  await page.screenshot({ path: join(output, "planning-4-after.png"), fullPage: true });

  // The inbox asks for the phone bill still missing.
  await page.getByRole("button", { name: /^Zu erledigen/ }).first().click();
  await page.getByRole("heading", { name: "Zu erledigen", level: 1 }).waitFor();
  const hint = page.locator(".inbox-hint-row", { hasText: "laufender Kosten" });
  await hint.waitFor();
  step("inbox hint", plain(await hint.locator(".receipt-row-main").innerText()));
  await page.screenshot({ path: join(output, "planning-5-inbox.png"), fullPage: true });
} catch (error) {
  found.failures.push(String(error?.stack ?? error));
  await page.screenshot({ path: join(output, "planning-failure.png"), fullPage: true }).catch(() => {});
} finally {
  await browser.close();
}
console.log(JSON.stringify(found));
