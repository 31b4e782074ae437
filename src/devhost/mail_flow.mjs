// Drives the real interface in Debian's chromium against a running developer
// host that trusts the tests' mail servers on this machine:
//   node mail_flow.mjs <start address> <output folder> <home> <IMAP port>,<SMTP port>
// sets a mail account up by hand (the lookup of the address finds nothing),
// chooses its folders from the mailbox, checks and saves it, fetches the
// mailbox and sees the invoice it holds in the fetch log, then issues an
// invoice, sends it through the mail review and finds it in the sent log;
// a second invoice is marked as sent from the inbox's dispatch tasks, and the
// invoice profile's mail design shows its sample mail.
// Prints one JSON line with the findings; screenshots go to the folder.
import { join } from "node:path";
import process from "node:process";
import { openSession, startInGerman } from "./browser_session.mjs";
import { createCustomer, CUSTOMER_CHOICE, storeInvoiceProfile, toasts } from "./sales_session.mjs";

const [address, output, , ports] = process.argv.slice(2);
const [imapPort, smtpPort] = ports.split(",");
const session = await openSession(address);
const { browser, page, found, step } = session;
const text = async (locator) => (await locator.innerText()).replace(/\s+/g, " ").trim();
const toastWith = toasts(page);

/** Writes an invoice with one line for the stored customer and issues it. */
async function issueInvoice(description, price) {
  await page.getByRole("button", { name: "Rechnungen & Angebote" }).first().click();
  await page.getByRole("button", { name: "Rechnung erstellen" }).click();
  const composer = page.getByRole("dialog", { name: "Rechnungsentwurf" });
  await composer.getByLabel("Gespeicherter Kunde").selectOption({ label: CUSTOMER_CHOICE });
  const line = composer.locator(".sales-line").first();
  await line.getByLabel("Beschreibung").fill(description);
  await line.getByLabel("Einzel netto *").fill(price);
  await composer.getByLabel("Einleitung").click();
  await composer.getByRole("button", { name: /ausstellen$/ }).click();
  await composer.waitFor({ state: "detached", timeout: 60000 });
}
try {
  await startInGerman(session);
  await storeInvoiceProfile(session);

  await page.getByRole("button", { name: "Versand & Eingang" }).first().click();
  await page.getByRole("button", { name: "E-Mail-Konto einrichten" }).click();
  const dialog = page.getByRole("dialog", { name: "E-Mail-Konto verbinden" });
  await dialog.getByLabel("E-Mail-Adresse *").fill("anna@weber-grafik.example");
  await dialog.getByRole("button", { name: "Einstellungen finden" }).click();
  // Nothing found, or the lookup failed: either way the manual set-up is offered.
  const manual = dialog.getByRole("button", { name: "Manuell einrichten" });
  const label = dialog.getByLabel("Kontoname *");
  await manual.or(label).first().waitFor({ timeout: 60000 });
  step("lookup", await manual.isVisible() ? "manual offered" : "found");
  if (await manual.isVisible()) await manual.click();
  await label.fill("Büro");
  await dialog.getByLabel("Passwort oder App-Passwort *").fill("geheim");
  const servers = dialog.locator("details", { hasText: "Servereinstellungen" });
  if (!(await servers.getAttribute("open")) && (await servers.getAttribute("open")) !== "") await servers.locator("summary").click();
  await dialog.getByLabel("Benutzername für die Anmeldung *").fill("anna");
  await dialog.getByLabel("IMAP-Server *").fill("127.0.0.1");
  await dialog.getByLabel("IMAP-TLS-Port *").fill(imapPort);
  await dialog.getByLabel("SMTP-Server *").fill("127.0.0.1");
  await dialog.getByLabel("SMTP-Port *").fill(smtpPort);
  await dialog.getByLabel("Absendername").fill("Jana Weber");
  await dialog.getByRole("button", { name: "Ordner auswählen" }).click();
  await dialog.getByRole("checkbox", { name: "Sent" }).waitFor({ timeout: 60000 });
  step("folders", await dialog.locator(".mail-folder-list li").allInnerTexts());
  await page.screenshot({ path: join(output, "mail-1-account.png") });
  await dialog.getByRole("button", { name: "Prüfen & speichern" }).click();
  await dialog.waitFor({ state: "detached", timeout: 90000 });
  step("saved", await toastWith("E-Mail-Konto gespeichert."));

  await page.getByRole("tab", { name: "Empfangen" }).click();
  const scan = page.getByRole("button", { name: "Jetzt abrufen" });
  await scan.waitFor();
  // The first automatic scan may already be running; a manual one follows it.
  await page.getByRole("button", { name: "Postfächer werden geprüft …" }).waitFor({ state: "detached", timeout: 90000 }).catch(() => {});
  await scan.click();
  await page.getByRole("button", { name: "Jetzt abrufen" }).waitFor({ timeout: 90000 });
  const log = page.getByRole("list", { name: "Abrufprotokoll" });
  await log.getByText("Rechnung Druckerei").waitFor({ timeout: 60000 });
  step("logged", await text(log.locator("li.email-mail").first()));
  // The fetched invoice goes to the receipt review, which may open it; it is closed again.
  for (let round = 0; round < 6; round += 1) {
    const open = page.getByRole("dialog").last();
    if (!(await open.waitFor({ timeout: round === 0 ? 15000 : 2000 }).then(() => true, () => false))) break;
    const close = open.getByRole("button", { name: /^(Schließen|Später|Verwerfen|Abbrechen)$/ }).last();
    if (await close.isVisible()) await close.click();
    else await page.keyboard.press("Escape");
    await page.waitForTimeout(500);
  }
  step("mailbox", await text(page.locator(".email-section").first().locator("li").first()));
  await page.screenshot({ path: join(output, "mail-2-received.png") });

  await createCustomer(session);
  await issueInvoice("Gestaltung Logo", "500");
  const row = page.locator(".sales-overview .sales-row", { hasText: "Nordlicht Media GmbH" }).first();
  await row.locator(".sales-row-name").click();
  const issued = page.getByRole("dialog").filter({ has: page.getByRole("button", { name: "Senden", exact: true }) });
  await issued.getByRole("button", { name: "Senden", exact: true }).click();

  const review = page.getByRole("dialog", { name: "E-Mail prüfen" });
  await review.waitFor();
  step("review", {
    from: await review.getByLabel("Von").locator("option:checked").innerText(),
    to: await review.getByLabel("An *").inputValue(),
    subject: await review.getByLabel("Betreff *").inputValue(),
    attachment: await text(review.locator(".mail-attachments li").first()),
  });
  step("preview framed", await review.locator("iframe.mail-preview").getAttribute("sandbox"));
  await page.screenshot({ path: join(output, "mail-3-review.png") });
  await review.getByRole("button", { name: "Jetzt senden" }).click();
  await review.waitFor({ state: "detached", timeout: 90000 });
  step("sent", await toastWith("vom Mailserver angenommen"));
  await page.keyboard.press("Escape");

  await page.getByRole("button", { name: "Versand & Eingang" }).first().click();
  const sent = page.getByRole("list", { name: "Versandprotokoll" });
  await sent.locator("li").first().waitFor({ timeout: 30000 });
  step("sent log", await text(sent.locator("li").first()));
  await page.screenshot({ path: join(output, "mail-4-sent.png") });

  // A second invoice went out some other way: the inbox's dispatch tasks mark it as sent.
  await issueInvoice("Visitenkarten", "120");
  await page.getByRole("button", { name: "Zu erledigen" }).first().click();
  await page.locator("label.choice", { has: page.getByRole("radio", { name: /^Versand/ }) }).click();
  await page.getByRole("button", { name: "Alle als versendet markieren" }).click();
  step("marked", await toastWith("als versendet vermerkt"));
  await page.getByRole("button", { name: "Versand & Eingang" }).first().click();
  await sent.locator("li").nth(1).waitFor({ timeout: 30000 });
  step("marked in log", await text(sent.locator("li").first()));
  await page.screenshot({ path: join(output, "mail-5-marked.png") });

  // The mail design in the invoice profile shows the invoice mail with sample values.
  await page.getByRole("button", { name: "Einstellungen" }).first().click();
  await page.getByRole("button", { name: "Rechnungen & Steuern" }).first().click();
  await page.getByRole("button", { name: "Profil bearbeiten" }).click();
  const profile = page.getByRole("dialog", { name: "Rechnungsprofil" });
  const design = profile.locator("iframe.mail-preview");
  await design.scrollIntoViewIfNeeded();
  step("design preview", await design.contentFrame().locator("body").innerText().then((body) => body.split("\n")[0]));
  await page.screenshot({ path: join(output, "mail-6-design.png") });
} catch (error) {
  found.failures.push(String(error?.stack ?? error));
  await page.screenshot({ path: join(output, "mail-failure.png") }).catch(() => {});
} finally {
  await browser.close();
}
console.log(JSON.stringify(found));
