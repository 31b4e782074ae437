// Drives the real interface through the accounting export in Debian's
// chromium against a running developer host on a fresh workspace, the host's
// file dialogs answering inside a folder of its own (--dialog-folder):
//   node export_flow.mjs <start address> <output folder> <home>
// files two receipts, opens the package review with its shortcut, chooses
// the year, saves the package, finds it in the export history, and writes
// the advisor mail with a ZIP password, for which the package is staged;
// once the dialogs are closed the password is nowhere in the page.
// Prints one JSON line with the findings; screenshots go to the folder.
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import process from "node:process";
import { openSession, startInGerman } from "./browser_session.mjs";

const [address, output, home] = process.argv.slice(2);
const year = new Date().getFullYear();
const receipt = (id, kind, vendor, invoiceNumber, gross) => ({
  id, kind, vendor, invoiceDate: `${year}-02-10`, invoiceNumber, netAmount: gross, vatRate: 0, vatAmount: 0, deductibleVatAmount: 0,
  taxCase: "tax-exempt", grossAmount: gross, currency: "EUR", category: kind === "income" ? "Dienstleistungen" : "Sonstiges", status: "Zu prüfen",
  notes: "", createdAt: `${year}-02-10T08:00:00+00:00`,
});
const session = await openSession(address);
const { browser, page, call, found, step } = session;
const plain = (text) => text.replace(/\s+/g, " ").trim();
try {
  await startInGerman(session, async () => {
    step("filed", [
      (await call("save_receipt", { receipt: receipt("2b6f1c3a-4d5e-4f60-8a7b-9c0d1e2f3a4b", "income", "Kunde AG", "RE-7", 500), archive: true })).status,
      (await call("save_receipt", { receipt: receipt("5c7e2d4b-6f80-4a91-9b2c-3d4e5f6a7b8c", "expense", "Papeterie", "P-1", 20), archive: true })).status,
    ]);
  });
  await page.keyboard.press("Control+Shift+E");
  const dialog = page.getByRole("dialog", { name: "Buchhaltungspaket prüfen" });
  await dialog.waitFor();
  await dialog.getByLabel("Zeitraum").selectOption(String(year));
  await dialog.getByText(`Übergabe Jahr ${year}`).waitFor();
  step("review", plain(await dialog.locator(".export-facts").innerText()));
  await page.screenshot({ path: join(output, "export-1-review.png") });
  await dialog.getByRole("button", { name: "Paket erstellen" }).click();
  await page.getByText(`Buchhaltungspaket Jahr ${year} gespeichert.`).first().waitFor();
  step("saved", existsSync(join(home, "dialogs", `moraven-buchhaltung-${year}.zip`)));

  await page.keyboard.press("Control+Shift+E");
  await dialog.waitFor();
  await dialog.getByLabel("Zeitraum").selectOption(String(year));
  await dialog.locator(".export-history li").first().waitFor();
  step("history", plain(await dialog.locator(".export-history li").first().innerText()).replace(/\d\d:\d\d/, "hh:mm").replace(/[0-9a-f]{16}…/, "hash…"));
  await dialog.getByRole("button", { name: "An Steuerberatung senden" }).click();
  const mail = page.getByRole("dialog", { name: "Paket an die Steuerberatung" });
  await mail.waitFor();
  step("subject", await mail.getByLabel("Betreff *").inputValue());
  await mail.getByLabel("An *").fill("kanzlei@berger.example");
  await mail.getByLabel("Passwort für die ZIP-Datei").fill("Zugang-2025");
  step("body", await mail.getByLabel("Nachricht *").inputValue());
  await page.screenshot({ path: join(output, "export-2-advisor.png") });
  await mail.getByRole("button", { name: "Im Mail-Programm vorbereiten" }).click();
  // Without a mail account the package is staged for the mail program; the newest notice tells how it went.
  await mail.getByRole("button", { name: "Wird gesendet …" }).waitFor({ state: "detached", timeout: 60000 });
  await page.screenshot({ path: join(output, "export-3-prepared.png") });
  // The package is staged; showing it in its folder needs the window's opener, which the developer host does not have.
  step("prepared", await page.getByText("plugin:opener|reveal_item_in_dir is not available in the developer host").first().isVisible());
  const staged = readdirSync(join(home, ".local", "share"), { recursive: true }).filter((name) => String(name).endsWith(`moraven-buchhaltung-${year}.zip`));
  step("staged", staged.length);
  step("mail dialog open", await mail.isVisible());
  if (await mail.isVisible()) await mail.getByRole("button", { name: "Schließen" }).click();
  await dialog.getByRole("button", { name: "Schließen" }).click().catch(() => {});
  step("password kept in page", (await page.content()).includes("Zugang-2025"));
} catch (error) {
  found.failures.push(String(error?.stack ?? error));
  await page.screenshot({ path: join(output, "export-failure.png") }).catch(() => {});
} finally {
  await browser.close();
}
process.stdout.write(`${JSON.stringify(found)}\n`);
