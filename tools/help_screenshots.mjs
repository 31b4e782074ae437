// Writes the help's tutorial screenshots and their mark catalogues by driving
// the real interface of the developer host in Debian's chromium over a
// prepared workspace, in German and English, on a desktop and a phone
// screen, light and dark:
//   node tools/help_screenshots.mjs [path of moraven-devhost] [shot ...]
// Pictures go to ui/public/help/<language>/<device>/<shot>-<theme>.webp, the
// catalogues to ui/src/views/help/shots/<language>-<device>.json. Named shots
// are made again and the others kept; without names every shot is made. The
// date fields show the language's own format where Debian's chromium-l10n is
// installed.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import process from "node:process";
import { fileURLToPath } from "node:url";
import { commandCaller, startHost } from "../src/devhost/start_host.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const [programArgument, ...wanted] = process.argv.slice(2);
const program = programArgument ?? join(root, "build/test/src/startup/moraven-devhost");
const require = createRequire(join(root, "ui/package.json"));
const { chromium } = require("playwright-core");

const DEVICES = {
  desktop: { viewport: { width: 1180, height: 760 }, scale: 1.25 },
  phone: { viewport: { width: 390, height: 560 }, scale: 2 },
};
const TALL_PHONE_SHOTS = new Set(["statement-import"]);
const ALL_SHOTS = ["setup-profile", "capture-import", "capture-done", "todo-filters", "invoice-new", "invoice-issue", "quotes-change",
  "advance-accepted", "correct-invoice", "recurring-new", "planning-contract", "payments-paid", "statement-import", "statement-accept",
  "package-open", "elster-setup", "taxyear-assessment", "taxyear-inputs", "incometax-edit", "partners-new", "partners-import",
  "english-offer", "mailboxes-add", "cloud-choose", "backup-create"];

/** A text of the interface's catalogues in a language. */
function catalogue(language) {
  const cache = new Map();
  return (key, values = {}) => {
    const [namespace, ...rest] = key.split(".");
    if (!cache.has(namespace)) cache.set(namespace, JSON.parse(readFileSync(join(root, "ui/src/locales", language, `${namespace}.json`), "utf8")));
    const entry = cache.get(namespace)[rest.join(".")];
    const text = typeof entry === "string" ? entry : entry?.other ?? key;
    return text.replace(/\{(\w+)\}/g, (whole, name) => (name in values ? String(values[name]) : whole));
  };
}

const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** The scenes: how to reach each shot and which controls it marks. */
const SCENES = {
  "capture-import": async ({ page, t, phone }) => {
    await toView(page, t, "inbox", phone);
    return [page.getByTestId("import-area").getByRole("button", { name: phone ? t("receipts.takePhoto") : t("receipts.import.choose") })];
  },
  "todo-filters": async ({ page, t, phone }) => {
    await toView(page, t, "inbox", phone);
    return [page.locator(".list-toolbar fieldset").first()];
  },
  "capture-done": async ({ page, t, phone }) => {
    await toView(page, t, "inbox", phone);
    await page.locator(".receipt-row-main", { hasText: "Papeterie Lindner" }).first().click();
    const editor = page.locator(".receipt-editor");
    await editor.waitFor();
    await page.waitForTimeout(600);
    return [editor.getByRole("button", { name: t("receipts.editor.file"), exact: true })];
  },
  "payments-paid": async ({ page, t, phone }) => {
    await toView(page, t, "inbox", phone);
    await page.getByRole("button", { name: new RegExp(`${t("receipts.inbox.enterPayment")}.*Druckerei Hansen`) }).click();
    const dialog = page.getByRole("dialog", { name: t("payments.dialog.title") });
    await dialog.waitFor();
    await page.waitForTimeout(400);
    return [dialog.getByRole("button", { name: t("receipts.inbox.enterPayment"), exact: true }).first()];
  },
  "invoice-new": async ({ page, t, phone }) => {
    await toView(page, t, "quotes", phone);
    const button = page.getByRole("button", { name: t("receipts.inbox.newInvoice") }).first();
    return phone ? [button] : [page.locator(".sidebar").getByRole("button", { name: t("common.nav.quotes") }), button];
  },
  "invoice-issue": async ({ page, t, phone }) => {
    await openComposer(page, t, phone, "receipts.inbox.newInvoice");
    const composer = page.getByRole("dialog").first();
    return [composer.getByRole("button", { name: new RegExp(t("invoices.composer.invoice.issue", { format: ".*" })) }).first()];
  },
  "quotes-change": async ({ page, t, phone }) => {
    const menu = await openRowMenu(page, t, phone, QUOTE_CUSTOMER);
    // On a phone the menu lies over its trigger.
    const change = page.getByRole("menuitem", { name: t("quotes.change.button") });
    return phone ? [change] : [menu.trigger, change];
  },
  "advance-accepted": async ({ page, t, phone }) => {
    await openRowMenu(page, t, phone, ACCEPTING_CUSTOMER);
    return [page.getByRole("menuitem", { name: t("quotes.advance.button") })];
  },
  "correct-invoice": async ({ page, t, phone }) => {
    await toView(page, t, "quotes", phone);
    await page.getByRole("button", { name: t("invoices.overview.invoices"), exact: true }).click();
    await page.locator(".sales-row", { hasText: QUOTE_CUSTOMER }).locator(".sales-row-name").first().click();
    const editor = page.getByRole("dialog").first();
    await editor.waitFor();
    await page.waitForTimeout(800);
    const more = editor.getByRole("button", { name: t("invoices.moreActions") });
    await more.click();
    return [more, page.getByRole("menuitem", { name: t("invoices.more.correct") })];
  },
  "recurring-new": async ({ page, t, phone }) => {
    await openComposer(page, t, phone, "receipts.inbox.newInvoice");
    // The label spans the dialog's width: the mark goes round its box and text.
    const toggle = page.getByRole("dialog").first().locator(".checkbox-label", { hasText: t("invoices.composer.recurringToggle") });
    return [[toggle.locator("input"), toggle.locator("span")]];
  },
  "english-offer": async ({ page, t, phone }) => {
    await openComposer(page, t, phone, "quotes.new");
    const editor = page.getByRole("dialog").first();
    await editor.getByLabel(t("invoices.composer.customer")).selectOption({ label: `${ACCEPTING_CUSTOMER} · ${ACCEPTING_EMAIL}` });
    const language = editor.getByLabel(t("invoices.composer.language"));
    await language.selectOption("en");
    return [language];
  },
  "planning-contract": async ({ page, t, phone }) => {
    await toView(page, t, "recurring", phone);
    return [page.getByRole("button", { name: t("due.contracts.new"), exact: true }).first()];
  },
  "statement-import": async ({ page, t, phone }) => {
    await toView(page, t, "bank", phone);
    const button = page.getByRole("button", { name: t("bank.importFile") }).first();
    return [navButton(page.locator(phone ? ".mobile-nav" : ".sidebar"), t, "bank"), button];
  },
  "statement-accept": async ({ page, t, phone }) => {
    await toView(page, t, "bank", phone);
    // A phone's screen holds one proposal clear of the tab bar.
    return STATEMENT_MATCHES.slice(0, phone ? 1 : undefined).map((counterparty) => page.locator(".bank-line", { hasText: counterparty })
      .getByRole("button", { name: t("bank.accept"), exact: true }));
  },
  "package-open": async ({ page, t, phone }) => {
    await toView(page, t, "reports", phone);
    return [page.getByRole("button", { name: t("reports.accountingPackage") }).first()];
  },
  "elster-setup": async ({ page, t, phone }) => {
    await toTaxTab(page, t, phone, "vat");
    return [page.getByRole("button", { name: t("reports.elster.setup"), exact: true }).first()];
  },
  "taxyear-assessment": async ({ page, t, phone }) => {
    await toTaxTab(page, t, phone, "overview");
    return [page.getByRole("button", { name: t("reports.calendar.record"), exact: true }).first()];
  },
  "taxyear-inputs": async ({ page, t, phone }) => {
    await toTaxTab(page, t, phone, "yearEnd");
    return [page.getByRole("button", { name: new RegExp(`^${t("reports.yearInputs.title", { period: "" })}`) }).first()];
  },
  "incometax-edit": async ({ page, t, phone }) => {
    await toTaxTab(page, t, phone, "yearEnd");
    return [page.getByRole("button", { name: t("reports.incomeTax.begin"), exact: true }).first()];
  },
  "partners-new": async ({ page, t, phone }) => {
    await toView(page, t, "masterData", phone);
    return [page.getByRole("button", { name: t("masterData.createPartner") }).first()];
  },
  "partners-import": async ({ page, t, phone }) => {
    await toView(page, t, "masterData", phone);
    return [page.getByRole("button", { name: t("masterData.import.open") }).first()];
  },
  "mailboxes-add": async ({ page, t, phone }) => {
    await toView(page, t, "email", phone);
    return [page.getByRole("button", { name: t("email.view.setUp") }).first()];
  },
  "backup-create": async ({ page, t }) => {
    await toSettings(page, t, "data");
    return [page.getByRole("button", { name: t("settings.backup.create") }).first(),
      page.getByRole("button", { name: t("settings.restore"), exact: true }).first()];
  },
  "cloud-choose": async ({ page, t }) => {
    await toSettings(page, t, "storage");
    return [page.getByRole("button", { name: t("settings.vault.chooseFolder") }).first()];
  },
  "setup-profile": async ({ page, t }) => {
    await toSettings(page, t, "general");
    await page.getByRole("button", { name: t("settings.general.restartSetupAction") }).click();
    const wizard = page.getByRole("dialog").first();
    await wizard.getByRole("button", { name: t("common.assistant.next"), exact: true }).click();
    await wizard.getByRole("heading", { name: t("settings.setup.titleCompany") }).waitFor();
    return [wizard.getByLabel(t("settings.setup.name"), { exact: false }).first()];
  },
};

/** A view's button in the navigation: named by the view, on the phone's tab bar perhaps by its short name. */
const navButton = (scope, t, view) => scope.getByRole("button", {
  name: new RegExp(`^(${[t(`common.nav.${view}`), t(`common.nav.${view}Short`)].map(escaped).join("|")})(\\s|$)`) }).first();

async function toView(page, t, view, phone) {
  // A phone's tab bar holds some views; the others are reached through the menu.
  const tab = navButton(page.locator(".mobile-nav"), t, view);
  if (phone && await tab.count() > 0) await tab.click();
  else {
    if (phone) await page.getByRole("button", { name: t("common.nav.menu") }).click();
    await navButton(page.locator(".sidebar"), t, view).click();
  }
  await page.waitForTimeout(700);
}

async function toSettings(page, t, section) {
  await page.locator(".settings-trigger").click();
  await page.getByRole("button", { name: new RegExp(t(`settings.sections.${section}`)) }).first().click();
  await page.waitForTimeout(700);
}

async function toTaxTab(page, t, phone, tab) {
  await toView(page, t, "reports", phone);
  await page.getByRole("tab", { name: t(`reports.taxes.${tab}`), exact: true }).click();
  await page.waitForTimeout(700);
}

/** Opens a new invoice or quote in the composer of the sales view. */
async function openComposer(page, t, phone, newKey) {
  await toView(page, t, "quotes", phone);
  await page.getByRole("button", { name: t(newKey), exact: true }).first().click();
  await page.getByRole("dialog").first().waitFor();
  await page.waitForTimeout(800);
}

/** Opens the row menu of a customer's quote; resolves with the menu's trigger. */
async function openRowMenu(page, t, phone, customer) {
  await toView(page, t, "quotes", phone);
  await page.getByRole("button", { name: t("invoices.overview.quotes"), exact: true }).click();
  const trigger = page.locator(".sales-quote-row", { hasText: customer }).locator("[data-row-menu-trigger]");
  // In the middle of the screen, clear of a phone's tab bar.
  await trigger.evaluate((element) => element.scrollIntoView({ block: "center" }));
  await trigger.click();
  await page.getByRole("menu").waitFor();
  await page.waitForTimeout(300);
  return { trigger };
}

const QUOTE_CUSTOMER = "Nordlicht Media GmbH";
const QUOTE_EMAIL = "buchhaltung@nordlicht.example";
const ACCEPTING_CUSTOMER = "Studio Falkenberg";
const ACCEPTING_EMAIL = "info@studio-falkenberg.example";
const STATEMENT_MATCHES = ["Netzwerk Hosting GmbH", ACCEPTING_CUSTOMER];

/** The workspace the pictures show: a business with its profiles, two customers, filed and open receipts and a bill due today. */
async function prepare(call, language) {
  const today = new Date().toISOString().slice(0, 10);
  const must = async (command, body) => {
    const answer = await call(command, body);
    if (answer.status !== 200) throw new Error(`${command}: ${JSON.stringify(answer.body)}`);
    return answer.body;
  };
  await must("set_language", { language });
  const { settings } = await must("bootstrap", {});
  await must("update_settings", { settings: { storageRoot: settings.storageRoot, invoiceProfile: {
    sender: { name: "Lena Brandt Design", street: "Karl-Heine-Straße 21", postalCode: "04229", city: "Leipzig", country: "Deutschland" },
    taxNumber: "231/456/78901", email: "hallo@brandt-design.example", iban: "DE02 1203 0000 0000 2020 51", bankName: "Stadtbank Leipzig",
    defaultTaxMode: "standard", defaultVatRate: 19, paymentTermsDays: 14,
    paymentInstruction: "Bitte überweisen Sie {betrag} bis {faellig_am} unter Angabe der Rechnungsnummer {rechnungsnummer}.",
    english: { paymentInstruction: "Please transfer {betrag} by {faellig_am}, quoting invoice number {rechnungsnummer}.",
      footerText: "Thank you for your business." },
  }, accountingProfile: { ...settings.accountingProfile, activity: "profession", legalForm: "einzelunternehmen", taxAssessment: "single",
    advisorNumber: "1234567", clientNumber: "10001" } } });
  const receipt = (id, vendor, patch) => ({
    id, kind: "expense", vendor, invoiceDate: today, invoiceNumber: `${vendor.slice(0, 2).toUpperCase()}-2041`, netAmount: 100, vatRate: 19,
    vatAmount: 19, deductibleVatAmount: 19, taxCase: "standard", grossAmount: 119, currency: "EUR", category: "Büro", status: "Zu prüfen",
    notes: "", createdAt: `${today}T08:00:00+00:00`, ...patch,
  });
  await must("save_receipt", { archive: true, receipt: receipt("7f0c3a52-5b3e-4c1f-9a55-3b8f2b1d0a01", "Druckerei Hansen", { dueDate: today }) });
  await must("save_receipt", { archive: false, receipt: receipt("7f0c3a52-5b3e-4c1f-9a55-3b8f2b1d0a02", "Papeterie Lindner",
    { grossAmount: 47.6, netAmount: 40, vatAmount: 7.6, deductibleVatAmount: 7.6 }) });
  await must("save_receipt", { archive: true, receipt: receipt("7f0c3a52-5b3e-4c1f-9a55-3b8f2b1d0a03", "Netzwerk Hosting GmbH",
    { category: "Software", grossAmount: 23.8, netAmount: 20, vatAmount: 3.8, deductibleVatAmount: 3.8, invoiceDate: "2026-11-30" }) });
  await must("save_receipt", { archive: false, receipt: receipt("7f0c3a52-5b3e-4c1f-9a55-3b8f2b1d0a04", ACCEPTING_CUSTOMER,
    { kind: "income", invoiceNumber: "RE 2026-0112", category: "Dienstleistungen", netAmount: 700, vatAmount: 133, deductibleVatAmount: 0,
      grossAmount: 833, invoiceDate: "2026-12-04" }) });
  const customer = (id, name, street, postalCode, city, email) => ({
    role: "customer", id, name, contactName: "", street, postalCode, city, country: "DE", email, vatId: "", website: "", iban: "", notes: "",
    logo: "", createdAt: `${today}T08:00:00+00:00`, updatedAt: `${today}T08:00:00+00:00`,
  });
  await must("save_customer", { customer: customer("5a1d2c3b-4e5f-4a6b-8c7d-9e0f1a2b3c01", QUOTE_CUSTOMER, "Domstraße 3", "50668", "Köln",
    QUOTE_EMAIL) });
  await must("save_customer", { customer: customer("5a1d2c3b-4e5f-4a6b-8c7d-9e0f1a2b3c02", ACCEPTING_CUSTOMER, "Gohliser Straße 8", "04155", "Leipzig",
    ACCEPTING_EMAIL) });
  // The statement the bank view shows lies in the host's dialog folder, where the open dialog picks it up.
  const statement = ["Buchungstag;Valutadatum;Buchungstext;Verwendungszweck;Beguenstigter/Zahlungspflichtiger;Kontonummer/IBAN;Betrag;Waehrung",
    "18.12.2026;18.12.2026;GUTSCHRIFT;RE 2026-0112;Studio Falkenberg;DE89370400440532013000;833,00;EUR",
    "19.12.2026;19.12.2026;LASTSCHRIFT;NE-2041 Hosting;Netzwerk Hosting GmbH;DE27100777770209299700;-23,80;EUR",
    "19.12.2026;19.12.2026;ENTGELT;Entgelt Kontoführung;;;-9,90;EUR"].join("\r\n");
  await must("write_export_file", { fileName: "umsaetze.csv", bytes: Buffer.from(`${statement}\r\n`, "latin1").toString("base64") });
}

/** What only the interface makes (documents with their PDFs, a statement read through the open dialog), made in it. */
async function prepareInInterface(page, t) {
  const inDialog = async (name) => {
    const dialog = page.getByRole("dialog", { name });
    await dialog.waitFor();
    return dialog;
  };
  const closed = (dialog) => dialog.waitFor({ state: "detached", timeout: 60000 });
  const write = async (newKey, draftKey, [customer, email], description, quantity, price) => {
    await page.getByRole("button", { name: t(newKey), exact: true }).first().click();
    const editor = await inDialog(t(draftKey));
    await editor.getByLabel(t("invoices.composer.customer")).selectOption({ label: `${customer} · ${email}` });
    const line = editor.locator(".sales-line").first();
    await line.getByLabel(t("invoices.lines.description")).fill(description);
    await line.getByLabel(t("invoices.lines.quantity")).fill(quantity);
    await line.getByLabel(t("invoices.lines.unitPrice")).fill(price);
    await editor.getByLabel(t("invoices.composer.intro")).click();
    return editor;
  };
  await toView(page, t, "quotes", false);
  for (const [customer, description, quantity, price] of [[[ACCEPTING_CUSTOMER, ACCEPTING_EMAIL], "Corporate Design", "8", "95"],
    [[QUOTE_CUSTOMER, QUOTE_EMAIL], "Website-Relaunch", "10", "120"]]) {
    const editor = await write("quotes.new", "quotes.editor.draft", customer, description, quantity, price);
    await editor.getByRole("button", { name: t("quotes.editor.issue") }).click();
    await closed(editor);
  }
  await page.locator(".sales-quote-row", { hasText: ACCEPTING_CUSTOMER })
    .getByRole("button", { name: t("common.quoteState.accepted"), exact: true }).click();
  await page.locator(".sales-quote-row .chip[data-state=accepted]").waitFor();
  const invoice = await write("receipts.inbox.newInvoice", "invoices.composer.invoice.draft", [QUOTE_CUSTOMER, QUOTE_EMAIL], "Wartung Website Dezember", "1", "450");
  await invoice.getByRole("button", { name: new RegExp(t("invoices.composer.invoice.issue", { format: ".*" })) }).click();
  await closed(invoice);

  await toView(page, t, "bank", false);
  await page.getByRole("button", { name: t("bank.importFile") }).first().click();
  const form = await inDialog(t("bank.importTitle"));
  await form.getByLabel(`${t("bank.accountName")} *`, { exact: true }).fill("Stadtbank Leipzig");
  await form.getByRole("button", { name: t("bank.importConfirm"), exact: true }).click();
  await closed(form);
  await page.locator(".bank-line", { hasText: ACCEPTING_CUSTOMER }).waitFor();
}

/** Closes the dialogs a start may show (What's new, the set-up of a new workspace). */
async function settle(page, t) {
  await page.getByRole("heading", { name: t("common.nav.inbox") }).first().waitFor();
  await page.waitForTimeout(800);
  for (let i = 0; i < 4 && await page.getByRole("dialog").count() > 0; i += 1) {
    await page.keyboard.press("Escape");
    await page.waitForTimeout(300);
  }
}

/** The browser of a language: its own locale, so that date fields show the language's format. */
const LOCALES = { de: "de_DE", en: "en_GB" };
const launch = (language) => chromium.launch({ executablePath: "/usr/bin/chromium",
  args: ["--headless=new", "--disable-gpu", "--no-sandbox", `--lang=${LOCALES[language].replace("_", "-")}`],
  env: { ...process.env, LANG: `${LOCALES[language]}.UTF-8`, LC_ALL: `${LOCALES[language]}.UTF-8` } });

const chosen = wanted.length > 0 ? wanted : Object.keys(SCENES);
const unknown = chosen.filter((shot) => !SCENES[shot]);
if (unknown.length > 0) throw new Error(`No scene for ${unknown.join(", ")}`);
const failed = [];
for (const language of ["de", "en"]) {
  const t = catalogue(language);
  const home = mkdtempSync(join(tmpdir(), "moraven-help-"));
  const host = await startHost(program, home, ["--memory-keyring"]);
  const browser = await launch(language);
  const open = async (device, size, theme) => {
    const context = await browser.newContext({ viewport: size, deviceScaleFactor: DEVICES[device].scale, colorScheme: theme,
      hasTouch: device === "phone", isMobile: device === "phone" });
    const page = await context.newPage();
    page.setDefaultTimeout(10000);
    await page.goto(host.address, { waitUntil: "load" });
    // Passing notices would lie over the controls the pictures show.
    await page.addStyleTag({ content: ".toast { display: none !important; }" });
    await settle(page, t);
    return { context, page };
  };
  try {
    await prepare(commandCaller(host.address), language);
    const { context, page } = await open("desktop", DEVICES.desktop.viewport, "light");
    await prepareInInterface(page, t).finally(() => context.close());
    for (const [device, { viewport }] of Object.entries(DEVICES)) {
      const path = join(root, "ui/src/views/help/shots", `${language}-${device}.json`);
      const kept = JSON.parse(readFileSync(path, "utf8"));
      const catalogueOf = {};
      for (const shot of chosen) {
        const size = device === "phone" && TALL_PHONE_SHOTS.has(shot) ? { width: 390, height: 768 } : viewport;
        for (const theme of ["light", "dark"]) {
          const { context, page } = await open(device, size, theme);
          try {
            // A mark goes round a control, or round the boxes of several.
            const targets = (await SCENES[shot]({ page, t, phone: device === "phone" })).map((target) => [target].flat());
            for (const [first] of targets) await first.scrollIntoViewIfNeeded();
            // A row wider than a phone's screen must not leave the page scrolled sideways.
            await page.evaluate(() => window.scrollTo(0, window.scrollY));
            await page.waitForTimeout(400);
            const marks = [];
            const round = (n) => Math.round(Math.min(1, Math.max(0, n)) * 10_000) / 10_000;
            for (const parts of targets) {
              const boxes = await Promise.all(parts.map((part) => part.boundingBox()));
              const left = Math.min(...boxes.map((box) => box.x));
              const top = Math.min(...boxes.map((box) => box.y));
              const width = Math.max(...boxes.map((box) => box.x + box.width)) - left;
              const height = Math.max(...boxes.map((box) => box.y + box.height)) - top;
              marks.push([round(left / size.width), round(top / size.height), round(width / size.width), round(height / size.height)]);
            }
            const folder = join(root, "ui/public/help", language, device);
            mkdirSync(folder, { recursive: true });
            const png = await page.screenshot({ type: "png" });
            execFileSync("convert", ["png:-", "-quality", "80", join(folder, `${shot}-${theme}.webp`)], { input: png });
            if (theme === "light") catalogueOf[shot] = { width: size.width, height: size.height, marks };
          } catch (error) {
            failed.push(`${language} ${device} ${theme} ${shot}: ${error.message.split("\n")[0]}`);
          } finally {
            await context.close();
          }
        }
      }
      // The catalogue keeps the shots in the order of the tutorials.
      const merged = Object.fromEntries(ALL_SHOTS.map((shot) => [shot, catalogueOf[shot] ?? kept[shot]]).filter(([, entry]) => entry));
      writeFileSync(path, `${JSON.stringify(merged, null, 1)}\n`);
      process.stdout.write(`${language} ${device}: ${Object.keys(catalogueOf).length} shots made, ${Object.keys(merged).length} in the catalogue\n`);
    }
  } finally {
    await browser.close();
    host.child.kill("SIGTERM");
    rmSync(home, { recursive: true, force: true });
  }
}
for (const line of failed) process.stderr.write(`${line}\n`);
process.exitCode = failed.length > 0 ? 1 : 0;
