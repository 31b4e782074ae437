// Goes through a first start as a person would, in Debian's chromium
// against a running developer host, and writes screenshots.
//   node first_start_check.mjs <start address> <phase> <output folder>
// phase "first": language, workspace, set-up wizard, inbox, a changed
//   setting and the data section.
// phase "again": the second start lands in the same workspace.
// phase "choice": this computer's settings are gone but the workspace is
//   still in the documents folder: language, then the workspace choice
//   opens the existing workspace.
// Prints one JSON line: { steps, failures, text }.
import { createRequire } from "node:module";
import { join } from "node:path";
import process from "node:process";

const [address, phase, folder] = process.argv.slice(2);
const require = createRequire(new URL("../../ui/package.json", import.meta.url));
const { chromium } = require("playwright-core");

const args = ["--headless=new", "--disable-gpu", "--disable-dev-shm-usage", "--lang=en-GB"];
if (typeof process.getuid === "function" && process.getuid() === 0) args.push("--no-sandbox");
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args, timeout: 30000 });
const steps = [];
const failures = [];
const shot = async (page, name) => {
  await page.screenshot({ path: join(folder, `${name}.png`) });
  steps.push(name);
};
try {
  const context = await browser.newContext({ viewport: { width: 1240, height: 820 }, locale: "en-GB" });
  const page = await context.newPage();
  page.setDefaultTimeout(20000);
  page.on("pageerror", (error) => failures.push(String(error)));
  await page.goto(address, { waitUntil: "load", timeout: 30000 });
  if (phase === "first") {
    await page.getByRole("heading", { name: "Choose your language" }).waitFor();
    await shot(page, "first-start-1-language");
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("heading", { name: "Good to have you here" }).waitFor();
    await shot(page, "first-start-3-welcome");
    await page.getByRole("button", { name: "Next" }).click();
    await page.getByLabel("Business name").fill("Lena Brandt Design");
    await page.getByLabel("Street and number").fill("Karl-Heine-Straße 5");
    await page.getByLabel("Postcode").fill("04229");
    await page.getByLabel("Town").fill("Leipzig");
    await shot(page, "first-start-4-company");
    await page.getByRole("button", { name: "On to taxes" }).click();
    await page.getByRole("heading", { name: "How are you taxed?" }).waitFor();
    await shot(page, "first-start-5-taxes");
    await page.getByRole("button", { name: "On to invoices" }).click();
    await page.getByLabel("E-mail address on invoices").fill("lena@example.org");
    await page.getByRole("button", { name: "On to tax advice" }).click();
    await page.getByText("No, I do it myself").click();
    await page.getByRole("button", { name: "Finish set-up" }).click();
    await page.getByRole("heading", { name: "All set" }).waitFor();
    await shot(page, "first-start-6-done");
    // The fresh workspace is offered the first receipts guide on the way out.
    await page.getByRole("button", { name: "Get first receipts" }).click();
    const guide = page.getByRole("dialog", { name: "Your first receipts" });
    await guide.getByRole("heading", { name: "Get the receipts of one month" }).waitFor();
    await shot(page, "first-start-6-guide");
    await guide.getByRole("button", { name: "Done", exact: true }).click();
    await guide.waitFor({ state: "detached" });
    await page.getByRole("navigation", { name: "Main navigation" }).waitFor();
    await page.getByText("Lena Brandt Design").first().waitFor();
    await shot(page, "first-start-7-inbox");
    await page.getByRole("button", { name: "Settings" }).first().click();
    await page.getByRole("button", { name: "Dark" }).click();
    await page.getByLabel("Default currency").selectOption("CHF");
    await page.getByText("Dark · CHF").waitFor();
    await shot(page, "settings-general");
    await page.getByRole("button", { name: /^Data & backup/ }).click();
    await page.getByRole("heading", { name: "Backup", exact: true }).waitFor();
    await shot(page, "settings-data");
  } else if (phase === "choice") {
    await page.getByRole("heading", { name: "Choose your language" }).waitFor();
    await page.getByText("Deutsch", { exact: true }).click();
    await page.getByRole("button", { name: "Weiter" }).click();
    await page.getByRole("heading", { name: "Wo sollen deine Daten liegen?" }).waitFor();
    await page.getByText("Vorhandenen Arbeitsbereich öffnen").click();
    await shot(page, "first-start-2-workspace-choice");
    await page.getByRole("button", { name: "Arbeitsbereich öffnen" }).click();
    await page.getByRole("navigation", { name: "Hauptnavigation" }).waitFor();
    await page.getByText("Lena Brandt Design").first().waitFor();
    await shot(page, "first-start-8-reopened");
  } else {
    await page.getByRole("navigation", { name: "Main navigation" }).waitFor();
    await page.getByText("Lena Brandt Design").first().waitFor();
    // Under heavy load a dialog can come up over the second start's inbox after it showed, even while the
    // settings are clicked; it is named in the steps and closed, and the click is made again.
    for (let attempt = 1; ; attempt += 1) {
      const backdrop = page.locator(".modal-backdrop");
      if (await backdrop.count() > 0) {
        steps.push(`start dialog: ${(await backdrop.first().innerText().catch(() => "")).split("\n")[0]}`);
        await page.keyboard.press("Escape");
        await backdrop.first().waitFor({ state: "detached", timeout: 5000 }).catch(() => {});
      }
      const clicked = await page.getByRole("button", { name: "Settings" }).first().click({ timeout: 5000 }).then(() => true, (error) => {
        if (attempt === 5) throw error;
        return false;
      });
      if (clicked) break;
    }
    await page.getByText("Dark · CHF").waitFor();
    await shot(page, "second-start-settings");
  }
  const text = await page.evaluate(() => document.body.innerText);
  console.log(JSON.stringify({ steps, failures, text }));
} catch (error) {
  console.log(JSON.stringify({ steps, failures: [...failures, String(error)], text: "" }));
} finally {
  await browser.close();
}
