// Drives the year-end of the real interface in Debian's chromium against a
// running developer host on a fresh workspace:
//   node tax_year_flow.mjs <start address> <output folder> <home>
// files and pays an invoice of 2026, chooses that year, sets the tax office, the activity
// and the legal form, sees what is still to set aside on the overview and
// the reserve tab, reads the year-closing checklist of the year tab, then fills the income-tax wizard of the year (persons and
// address), reads its live estimate on the last step, saves the draft and
// sees the estimate in the year tab's income-tax section; on the way it reads
// the next deadline in the header and on the next-step card, hides one of the
// EÜR's open points, and at the end opens the accounting profile at the field
// another open point names.
// Prints one JSON line with the findings; screenshots go to the folder.
import { join } from "node:path";
import process from "node:process";
import { fileAndPay, openSession, openTaxesPage, plainText as plain, simpleReceipt, startInGerman } from "./browser_session.mjs";

const [address, output] = process.argv.slice(2);
// The year is fixed, so that the figures stay those of the 2026 tariff and declaration.
const year = 2026;
const invoice = simpleReceipt("7c1e2d3f-4a5b-4c6d-8e9f-0a1b2c3d4e01", "income", "Kunde AG", `${year}-03-05`, "RE-1", 40000, 19);
const session = await openSession(address);
const { browser, page, call, found, step } = session;
try {
  await startInGerman(session, async () => {
    step("filed", await fileAndPay(call, invoice));
    const settings = (await call("bootstrap", {})).body.settings;
    const profile = settings.accountingProfile;
    const updated = await call("update_settings", { settings: {
      storageRoot: settings.storageRoot, accountingProfileBase: profile,
      accountingProfile: { ...profile, taxOffice: "9181", activity: "profession", legalForm: "einzelunternehmen", taxAssessment: "single" },
    } });
    step("profile", updated.status === 200 ? 200 : JSON.stringify(updated.body));
  });
  await openTaxesPage(page);
  await page.locator(".report-year select").selectOption(String(year));
  // The header names the next deadline, which the next-step card above the calendar shows with its step.
  const nextStep = page.getByRole("region", { name: "Als Nächstes" });
  await nextStep.waitFor();
  step("next step", plain(await nextStep.innerText()));
  step("status", plain(await page.locator(".page-status").first().innerText()));
  await nextStep.screenshot({ path: join(output, "tax-year-0-next.png") });
  const card = page.getByRole("region", { name: "Noch zurückzulegen" });
  await card.locator(".report-card-amount").filter({ hasText: "€" }).waitFor();
  step("reserve card", plain(await card.locator(".report-card-amount").innerText()));
  await card.getByRole("button", { name: "Steuerrücklage öffnen" }).click();
  const reserve = page.getByRole("region", { name: "Steuerrücklage" });
  await reserve.locator("tr").first().waitFor();
  step("reserve rows", (await reserve.locator("tr").allInnerTexts()).map(plain));
  await page.screenshot({ path: join(output, "tax-year-1-reserve.png"), fullPage: true });

  await page.getByRole("tab", { name: "Jahresabschluss" }).click();
  const closing = page.getByRole("region", { name: `Jahr abschließen: ${year}` });
  await closing.locator("li").first().waitFor();
  step("closing", (await closing.locator("li").allInnerTexts()).map(plain));
  await closing.screenshot({ path: join(output, "tax-year-2-closing.png") });
  // The EÜR's open points: one hidden goes to the folded list and can be shown again.
  const euer = page.getByRole("region", { name: `Anlage EÜR ${year}` });
  const open = euer.getByRole("list", { name: "Offene Punkte der EÜR" });
  await open.locator("li").first().waitFor();
  const before = await open.locator("li").count();
  step("open point", plain(await open.locator("li").first().innerText()));
  await open.locator("li").first().getByRole("button", { name: "Ausblenden" }).click();
  await page.getByRole("alertdialog", { name: "Hinweis ausblenden?" }).getByRole("button", { name: "Ausblenden" }).click();
  await euer.getByText("Ausgeblendet (1)").waitFor();
  step("open points after hiding", [before, await open.locator("li").count()]);
  await euer.screenshot({ path: join(output, "tax-year-2b-euer.png") });
  const section = page.getByRole("region", { name: `Einkommensteuer ${year}` });
  await section.getByRole("button", { name: "Angaben eintragen" }).click();
  const wizard = page.getByRole("dialog", { name: `Private Angaben ${year}` });
  await wizard.waitFor();
  const next = () => wizard.getByRole("button", { name: "Weiter" }).click();
  await next();
  await wizard.getByLabel("Vorname").fill("Ada");
  await wizard.getByLabel("Nachname").fill("Lange");
  await wizard.getByLabel("Steuer-Identifikationsnummer").fill("86 095 742 719");
  step("id number", await wizard.getByLabel("Steuer-Identifikationsnummer").inputValue());
  await wizard.getByLabel("Geburtsdatum").fill("1984-06-01");
  await next();
  await wizard.getByLabel("Straße").fill("Hauptstraße");
  await wizard.getByLabel("Hausnummer", { exact: true }).fill("1");
  await wizard.getByLabel("Postleitzahl").fill("80331");
  await wizard.getByLabel("Ort").fill("München");
  await wizard.getByLabel("IBAN für die Erstattung").fill("de02120300000000202051");
  step("iban", await wizard.getByLabel("IBAN für die Erstattung").inputValue());
  const aside = wizard.getByRole("complementary");
  await aside.getByText("Geschätzte").waitFor({ timeout: 30000 });
  await page.screenshot({ path: join(output, "tax-year-3-wizard.png") });
  await wizard.getByRole("navigation").getByRole("button", { name: /Prüfen und speichern/ }).click();
  const lines = wizard.locator(".report-table tr");
  await lines.first().waitFor();
  step("estimate", (await lines.allInnerTexts()).map(plain));
  step("missing", plain(await wizard.getByText(/^Es fehl|^Alle nötigen/).first().innerText()));
  await page.screenshot({ path: join(output, "tax-year-4-estimate.png") });
  await wizard.getByRole("button", { name: "Entwurf speichern" }).click();
  await wizard.waitFor({ state: "detached" });
  await section.getByRole("button", { name: "Angaben bearbeiten" }).waitFor();
  step("section estimate", (await section.locator(".report-table tr").allInnerTexts()).map(plain));
  await section.scrollIntoViewIfNeeded();
  await page.screenshot({ path: join(output, "tax-year-5-section.png"), fullPage: true });
  // An open point naming a profile field opens the accounting profile at that field.
  await page.getByRole("tab", { name: "Jahresabschluss" }).click();
  await open.getByRole("button", { name: "Im Buchhaltungsprofil eintragen" }).first().click();
  const editor = page.getByRole("dialog", { name: "Buchhaltung & Steuerübergabe" });
  await editor.waitFor();
  await page.waitForFunction(() => document.activeElement?.closest("[data-field]") !== null);
  step("profile field", await page.evaluate(() => document.activeElement?.closest("[data-field]")?.getAttribute("data-field")));
  await page.screenshot({ path: join(output, "tax-year-6-profile-field.png") });
} catch (error) {
  found.failures.push(String(error?.stack ?? error));
  await page.screenshot({ path: join(output, "tax-year-failure.png") }).catch(() => {});
} finally {
  await browser.close();
}
process.stdout.write(`${JSON.stringify(found)}\n`);
