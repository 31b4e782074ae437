// Drives the real interface through the payment dialog in Debian's chromium
// against a running developer host on a fresh workspace:
//   node payments_flow.mjs <start address> <output folder>
// files one bill due today from a vendor with an IBAN, shows its GiroCode,
// then from the inbox's "Zahlung erfassen" records a
// part payment, is refused a payment above the open rest, writes the rest off,
// saves, and opens the dialog again from the receipt editor.
// Prints one JSON line with the findings; screenshots go to the folder.
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import process from "node:process";
import { openSession, startInGerman } from "./browser_session.mjs";

const [address, output] = process.argv.slice(2);
const today = new Date().toISOString().slice(0, 10);
const receiptId = "5d3f0c2a-8b1e-4c6d-9a7f-2e4b6c8d0a11";
const partnerId = "3e1f5a7b-9c2d-4e6f-8a1b-2c3d4e5f6a7b";
const session = await openSession(address);
const { browser, page, call, found, step } = session;
try {
  const bill = {
    id: receiptId, kind: "expense", vendor: "Druckerei Hansen", invoiceDate: today, dueDate: today, invoiceNumber: "DH-881",
    netAmount: 100, vatRate: 19, vatAmount: 19, deductibleVatAmount: 19, taxCase: "standard", grossAmount: 119,
    currency: "EUR", category: "Bürobedarf", status: "Zu prüfen", notes: "", createdAt: `${today}T08:00:00+00:00`,
    partnerId: partnerId,
  };
  const printer = {
    role: "supplier", id: partnerId, name: "Druckerei Hansen", contactName: "", street: "", postalCode: "", city: "", country: "DE",
    email: "", vatId: "", website: "", iban: "DE02120300000000202051", notes: "", logo: "",
    createdAt: `${today}T08:00:00+00:00`, updatedAt: `${today}T08:00:00+00:00`,
  };
  await startInGerman(session, async () => {
    const saved = await call("save_receipt", { receipt: bill, archive: true });
    step("bill filed", saved.status);
    if (saved.status !== 200) found.failures.push(`save_receipt: ${JSON.stringify(saved.body)}`);
  });
  // Saved after the start, so that the workspace still counts as a fresh one.
  step("partner saved", (await call("save_customer", { customer: printer })).status);
  await page.screenshot({ path: join(output, "payments-0-inbox.png") });
  // The inbox offers the bill's task; its action opens the payment dialog.
  await page.getByRole("button", { name: /Zahlung erfassen.*Druckerei Hansen/ }).click();
  const dialog = page.getByRole("dialog", { name: "Zahlungen" });
  await dialog.waitFor();
  const overview = async () => (await dialog.locator(".payment-overview").innerText()).replace(/\s+/g, " ");
  step("opened", await overview());
  // The open bill offers its credit-transfer code for the vendor's IBAN.
  await dialog.getByText("Per GiroCode bezahlen").click();
  const code = dialog.getByRole("img", { name: "GiroCode für die Überweisung" });
  await code.waitFor();
  step("girocode", { iban: await dialog.getByText(/^IBAN:/).innerText(), reference: await dialog.getByText(/^Verwendungszweck:/).innerText() });
  const symbol = join(output, "payments-girocode.png");
  await code.screenshot({ path: symbol });
  step("scanned", execFileSync("zbarimg", ["--quiet", "--raw", symbol], { encoding: "utf8" }).trim().split("\n"));
  await page.screenshot({ path: join(output, "payments-1-opened.png") });
  await dialog.getByText("Per GiroCode bezahlen").click();

  await dialog.getByRole("button", { name: "Zahlung erfassen" }).click();
  const amount = dialog.getByLabel("Betrag (EUR)");
  await amount.fill("100,00");
  await dialog.getByRole("button", { name: "Zahlung hinzufügen" }).click();
  step("part payment", await overview());

  await dialog.getByRole("button", { name: "Weitere Zahlung erfassen" }).click();
  await dialog.getByLabel("Betrag (EUR)").fill("50,00");
  await dialog.getByRole("button", { name: "Zahlung hinzufügen" }).click();
  step("refused", await dialog.locator(".payment-alert").innerText());
  await page.screenshot({ path: join(output, "payments-2-refused.png") });
  await dialog.getByRole("button", { name: "Abbrechen" }).first().click();

  await dialog.getByRole("button", { name: "Rest ausbuchen" }).click();
  await dialog.locator(".payment-form").getByRole("button", { name: "Rest ausbuchen" }).click();
  step("written off", await overview());
  step("entries", (await dialog.locator(".payment-entries li").allInnerTexts()).map((text) => text.replace(/\s+/g, " ")));
  await page.screenshot({ path: join(output, "payments-3-settled.png") });
  await dialog.getByRole("button", { name: "Speichern" }).click();
  await dialog.waitFor({ state: "detached" });
  const task = page.getByRole("button", { name: /Zahlung erfassen.*Druckerei Hansen/ });
  step("task gone", await task.waitFor({ state: "detached", timeout: 10000 }).then(() => true, () => false));

  const context = await call("payment_context", { receiptId });
  const row = context.body?.payments?.receiptPayments?.find((r) => r.receiptId === receiptId);
  step("stored", { paid: row?.paidAmountCents, remaining: row?.remainingAmountCents,
    kinds: context.body?.payments?.settlements?.[receiptId]?.entries?.map((e) => e.kind) });

  // The receipt editor opens the same dialog on what was stored.
  await page.getByRole("button", { name: "Einnahmen & Ausgaben" }).first().click();
  await page.getByRole("button", { name: /Druckerei Hansen/ }).first().click();
  const editor = page.getByRole("dialog").first();
  await editor.getByRole("button", { name: "Zahlungen" }).click();
  const again = page.getByRole("dialog", { name: "Zahlungen" });
  await again.waitFor();
  step("reopened", (await again.locator(".payment-overview").innerText()).replace(/\s+/g, " "));
  await page.screenshot({ path: join(output, "payments-4-reopened.png") });
} catch (error) {
  found.failures.push(String(error?.stack ?? error));
  await page.screenshot({ path: join(output, "payments-failure.png") }).catch(() => {});
} finally {
  await browser.close();
}
process.stdout.write(`${JSON.stringify(found)}\n`);
