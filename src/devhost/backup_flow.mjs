// Drives the real interface through a backup and its restore in Debian's
// chromium against a running developer host on a fresh workspace, the host's
// file dialogs answering inside a folder of its own (--dialog-folder):
//   node backup_flow.mjs <start address> <output folder>
// files one receipt, makes a backup through the save dialog, files a second
// receipt, restores the backup through the open dialog and finds the first
// receipt back and the second gone.
// Prints one JSON line with the findings; screenshots go to the folder.
import { join } from "node:path";
import process from "node:process";
import { openSession, startInGerman } from "./browser_session.mjs";

const [address, output] = process.argv.slice(2);
const today = new Date().toISOString().slice(0, 10);
const receipt = (id, vendor, invoiceNumber) => ({
  id, kind: "expense", vendor, invoiceDate: today, invoiceNumber, netAmount: 100, vatRate: 19, vatAmount: 19,
  deductibleVatAmount: 19, taxCase: "standard", grossAmount: 119, currency: "EUR", category: "Büro", status: "Zu prüfen",
  notes: "", createdAt: `${today}T08:00:00+00:00`,
});
const session = await openSession(address);
const { browser, page, call, found, step } = session;
try {
  await startInGerman(session, async () => {
    const saved = await call("save_receipt", { receipt: receipt("1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f", "Papeterie Lindner", "PL-17"), archive: true });
    step("first filed", saved.status);
  });
  const dataSection = async () => {
    await page.getByRole("button", { name: "Einstellungen" }).first().click();
    await page.getByRole("button", { name: /Daten & Sicherung/ }).first().click();
    await page.getByRole("heading", { name: "Datenbestand" }).waitFor();
  };
  const count = async () => (await page.locator(".settings-row, dl div, dt").filter({ hasText: "Aktive Belege" }).first()
    .locator("xpath=following-sibling::*[1]").innerText().catch(() => ""));
  await dataSection();
  step("before backup", await count());
  await page.getByRole("button", { name: "Sicherung erstellen" }).click();
  await page.getByText("Vollständige lokale Sicherung gespeichert.").first().waitFor();
  step("backup saved", true);
  await page.screenshot({ path: join(output, "backup-1-saved.png") });

  const second = await call("save_receipt", { receipt: receipt("6f7a8b9c-0d1e-4f2a-9b3c-4d5e6f7a8b9c", "Später GmbH", "SP-2"), archive: true });
  step("second filed", second.status);
  await page.reload({ waitUntil: "load" });
  await dataSection();
  step("after second", await count());

  await page.getByRole("button", { name: "Wiederherstellen" }).first().click();
  const dialog = page.getByRole("dialog", { name: "Datenbestand wiederherstellen?" });
  await dialog.waitFor();
  step("restore preview", (await dialog.locator(".facts").innerText()).replace(/\s+/g, " "));
  await page.screenshot({ path: join(output, "backup-2-restore.png") });
  await dialog.getByRole("button", { name: /wiederherstellen/ }).last().click();
  await dialog.waitFor({ state: "detached", timeout: 60000 });
  await page.getByText(/^Sicherung wiederhergestellt\./).first().waitFor();
  step("restored", true);
  step("after restore", await count());
  await page.screenshot({ path: join(output, "backup-3-restored.png") });

  await page.getByRole("button", { name: "Einnahmen & Ausgaben" }).first().click();
  await page.locator(".receipt-list-row").first().waitFor();
  step("listed", await page.locator(".receipt-list-row .receipt-row-title").allTextContents());
} catch (error) {
  found.failures.push(String(error?.stack ?? error));
  await page.screenshot({ path: join(output, "backup-failure.png") }).catch(() => {});
} finally {
  await browser.close();
}
process.stdout.write(`${JSON.stringify(found)}\n`);
