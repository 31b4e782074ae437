// Drives the real interface in Debian's chromium against a running developer
// host whose online banking talks to the tests' FinTS bank on this machine:
//   node bank_connect_flow.mjs <start address> <output folder> <home> <bank address>
// adds an account with online banking (the bank's address typed over the
// directory's), chooses the app release among two TAN methods, is told the
// bank has not seen the release yet, approves it, sees the lines arrive and
// adds the second account the login reaches.
// Prints one JSON line with the findings; screenshots go to the folder.
import { join } from "node:path";
import process from "node:process";
import { openSession, startInGerman } from "./browser_session.mjs";

const [address, output, , bankUrl] = process.argv.slice(2);
const PIN = "1234";

const session = await openSession(address);
const { browser, page, found, step } = session;
const notice = (text) => page.getByText(text).first().waitFor().then(() => true, () => false);
try {
  await startInGerman(session);
  await page.getByRole("button", { name: "Bank", exact: true }).first().click();
  await page.getByText("Noch kein Bankkonto").first().waitFor();
  await page.getByRole("button", { name: "Konto hinzufügen" }).first().click();
  const way = page.getByRole("dialog", { name: "Konto hinzufügen" });
  await way.getByText("Online-Banking verbinden").click();
  await way.getByRole("button", { name: "Weiter" }).click();

  const form = page.getByRole("dialog", { name: "Konto mit Online-Banking hinzufügen" });
  await form.getByLabel("IBAN *").fill("DE02 1203 0000 0000 2020 51");
  await form.getByLabel("Umsätze ab *").fill("2026-01-01");
  const known = form.getByText(/^Bank: /);
  await known.waitFor();
  step("bank known", (await known.innerText()).replace("Andere Adresse eingeben", "").trim());
  await form.getByRole("button", { name: "Andere Adresse eingeben" }).click();
  await form.getByLabel("FinTS-Adresse der Bank *").fill(bankUrl);
  await form.getByLabel("Anmeldename *").fill("kunde");
  await form.getByLabel("PIN *").fill(PIN);
  await page.screenshot({ path: join(output, "bank-connect-1-form.png") });
  await form.getByRole("button", { name: "Verbinden und abrufen" }).click();

  const fetch = page.getByRole("dialog", { name: "Umsätze abrufen" });
  await fetch.getByText("Welches TAN-Verfahren?").waitFor({ timeout: 60000 });
  step("methods", await fetch.locator(".choice span").allInnerTexts());
  await fetch.getByLabel("App-Freigabe").check();
  await fetch.getByRole("button", { name: "Auswählen" }).click();
  await fetch.getByText(/Gib den Abruf in der App deiner Bank frei/).waitFor({ timeout: 60000 });
  step("release asked", await fetch.locator(".bank-fetch-text p").innerText());
  await page.screenshot({ path: join(output, "bank-connect-2-release.png") });
  await fetch.getByRole("button", { name: "Weiter" }).click();
  step("not released", await fetch.getByText(/Die Bank sieht noch keine Freigabe/).waitFor({ timeout: 60000 }).then(() => true, () => false));
  await fetch.getByRole("button", { name: "Weiter" }).click();

  step("imported", await notice("2 neue Umsätze importiert."));
  const more = page.getByRole("dialog", { name: "Weitere Konten gefunden" });
  await more.waitFor({ timeout: 60000 });
  step("more", await more.locator(".bank-iban").allInnerTexts());
  await page.screenshot({ path: join(output, "bank-connect-3-more.png") });
  await more.getByRole("button", { name: "1 Konto hinzufügen" }).click();
  step("added", await notice("1 Konto hinzugefügt."));
  await more.waitFor({ state: "detached" });

  await page.getByRole("button", { name: /Deutsche Kreditbank Berlin …2051/ }).first().click();
  await page.locator(".bank-line").first().waitFor();
  step("lines", (await page.locator(".bank-line .bank-line-name").allInnerTexts()).map((text) => text.trim()));
  step("accounts", (await page.locator(".bank-account strong").allInnerTexts()).filter((name) => name !== "Alle Konten"));
  await page.screenshot({ path: join(output, "bank-connect-4-lines.png") });
  step("pin kept in page", await page.evaluate((pin) => [...document.querySelectorAll("input")].some((input) => input.value.includes(pin))
    || JSON.stringify({ ...localStorage }).includes(pin) || JSON.stringify({ ...sessionStorage }).includes(pin), PIN));
} catch (error) {
  found.failures.push(String(error));
  await page.screenshot({ path: join(output, "bank-connect-failure.png") }).catch(() => {});
} finally {
  await browser.close();
  console.log(JSON.stringify(found));
}
