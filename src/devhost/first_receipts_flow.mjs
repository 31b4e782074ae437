// Drives the first receipts guide of a fresh workspace in Debian's chromium
// against a running developer host:
//   node first_receipts_flow.mjs <start address> <output folder>
// opens the guide from the inbox's next steps, drops a text PDF and an
// XRechnung into it (the editor stays closed), looks at what was read of the
// PDF and where, files the e-invoice, starts the review and finishes.
// Prints one JSON line with the findings; screenshots go to the folder.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import process from "node:process";
import { dropFile, openSession, startInGerman } from "./browser_session.mjs";
import { makeReceipts } from "./receipt_fixtures.mjs";

const [address, output] = process.argv.slice(2);
const fixtures = mkdtempSync(join(tmpdir(), "moraven-guide-"));
const receipts = makeReceipts(fixtures);
const session = await openSession(address);
const { browser, page, found, step } = session;
const text = async (locator) => (await locator.innerText()).replace(/\s+/g, " ").trim();
try {
  await startInGerman(session);
  const card = page.getByRole("region", { name: "Als Nächstes" });
  await card.waitFor();
  step("next steps", await card.locator(".next-step strong").allTextContents());
  await page.screenshot({ path: join(output, "guide-1-next-steps.png") });
  await card.getByRole("button", { name: "Belege holen" }).click();

  const guide = page.getByRole("dialog", { name: "Deine ersten Belege" });
  await guide.getByRole("heading", { name: "Hol die Belege eines Monats" }).waitFor();
  step("next disabled", await guide.getByRole("button", { name: "Weiter", exact: true }).isDisabled());
  const waiting = guide.locator(".guide-waiting");
  for (const [path, name, type, count] of [[receipts.pdf, "nordlicht-rechnung.pdf", "application/pdf", "1 Beleg "],
    [receipts.xml, "webstube-xrechnung.xml", "application/xml", "2 Belege "]]) {
    await dropFile(page, path, name, type, "[role=dialog] [data-testid=import-area]");
    await waiting.filter({ hasText: count }).waitFor({ timeout: 60000 });
    // The import has finished once the shell is no longer busy.
    await guide.locator("[data-testid=import-area] button:not([disabled])").first().waitFor();
  }
  step("waiting", await text(waiting));
  step("editor stayed closed", await page.locator(".receipt-editor").count() === 0);
  await page.screenshot({ path: join(output, "guide-2-get.png") });

  await guide.getByRole("button", { name: "Weiter", exact: true }).click();
  await guide.getByRole("heading", { name: "Das hat Moraven gelesen" }).waitFor();
  await guide.locator(".reading-mark").nth(2).waitFor({ timeout: 60000 });
  await page.waitForFunction(() => document.querySelectorAll(".guide-origin").length === 4
    && [...document.querySelectorAll(".guide-origin")].every((o) => o.textContent !== "nicht erkannt, bitte prüfen"), null, { timeout: 30000 })
    .catch(() => {});
  step("read", await guide.locator(".guide-field").evaluateAll((fields) => fields.map((f) => `${f.querySelector("dt").textContent}: ${f.querySelector("dd").textContent.replace(/\s+/g, " ").trim()}`)));
  step("marks", await guide.locator(".reading-mark").evaluateAll((marks) => marks.map((m) => m.dataset.fields)));
  await page.screenshot({ path: join(output, "guide-3-read.png") });

  await guide.getByRole("button", { name: "Weiter", exact: true }).click();
  await guide.getByRole("heading", { name: "Prüf deine Belege" }).waitFor();
  step("counts", await guide.locator(".guide-counts li").allTextContents());
  await page.screenshot({ path: join(output, "guide-4-check.png") });
  await guide.getByRole("button", { name: "1 E-Rechnung ablegen" }).click();
  const filed = page.getByText("1 E-Rechnung abgelegt.").first();
  await filed.waitFor();
  step("filed", await filed.innerText());
  await guide.getByRole("button", { name: "1 E-Rechnung ablegen" }).waitFor({ state: "detached" });
  step("counts after filing", await guide.locator(".guide-counts li").allTextContents());

  await guide.getByRole("button", { name: "Jetzt prüfen" }).click();
  const editor = page.locator(".receipt-editor");
  await editor.waitFor();
  step("review opens", await editor.locator(".partner-field input").first().inputValue());
  await page.keyboard.press("Escape");
  await editor.waitFor({ state: "detached" });
  step("guide still open", await guide.isVisible());

  await guide.getByRole("button", { name: "Weiter", exact: true }).click();
  await guide.getByRole("heading", { name: "So geht es weiter" }).waitFor();
  step("result", await text(guide.locator(".guide-next > p")));
  await page.screenshot({ path: join(output, "guide-5-next.png") });
  await guide.getByRole("button", { name: "Fertig" }).click();
  await guide.waitFor({ state: "detached" });
  step("card after the guide", await card.locator(".next-step strong").allTextContents());
} catch (error) {
  found.failures.push(String(error?.stack ?? error));
  await page.screenshot({ path: join(output, "guide-failure.png") }).catch(() => {});
} finally {
  await browser.close();
  rmSync(fixtures, { recursive: true, force: true });
}
process.stdout.write(`${JSON.stringify(found)}\n`);
