// Writes the help's tutorial screenshots and their mark catalogues by driving
// the real interface of the developer host in Debian's chromium over a
// prepared workspace, in German and English, on a desktop and a phone
// screen, light and dark:
//   node tools/help_screenshots.mjs [path of moraven-devhost]
// Pictures go to ui/public/help/<language>/<device>/<shot>-<theme>.webp, the
// catalogues to ui/src/views/help/shots/<language>-<device>.json. A shot is
// made only where its view exists; the others are listed at the end.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import process from "node:process";
import { fileURLToPath } from "node:url";
import { commandCaller, startHost } from "../src/devhost/start_host.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const program = process.argv[2] ?? join(root, "build/test/src/startup/moraven-devhost");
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
    await toView(page, t, "quotes", phone);
    await page.getByRole("button", { name: t("receipts.inbox.newInvoice") }).first().click();
    const composer = page.getByRole("dialog").first();
    await composer.waitFor();
    await page.waitForTimeout(800);
    return [composer.getByRole("button", { name: new RegExp(t("invoices.composer.invoice.issue", { format: ".*" })) }).first()];
  },
  "partners-new": async ({ page, t, phone }) => {
    await toView(page, t, "masterData", phone);
    return [page.getByRole("button", { name: t("masterData.newCustomer") }).first()];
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

async function toView(page, t, view, phone) {
  // On a phone the tab bar holds the inbox; every other view is reached through the menu.
  if (phone && view !== "inbox") await page.getByRole("button", { name: t("common.nav.menu") }).click();
  const scope = phone && view === "inbox" ? page.locator(".mobile-nav") : page.locator(".sidebar");
  await scope.getByRole("button", { name: new RegExp(`^${t(`common.nav.${view}`)}`) }).first().click();
  await page.waitForTimeout(700);
}

async function toSettings(page, t, section) {
  await page.locator(".settings-trigger").click();
  await page.getByRole("button", { name: new RegExp(t(`settings.sections.${section}`)) }).first().click();
  await page.waitForTimeout(700);
}

/** The workspace the pictures show: a business with a profile, a customer, a filed receipt, one to check and a bill due today. */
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
  } } });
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

const made = new Set();
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--headless=new", "--disable-gpu", "--no-sandbox"] });
try {
  for (const language of ["de", "en"]) {
    const t = catalogue(language);
    const home = mkdtempSync(join(tmpdir(), "moraven-help-"));
    const host = await startHost(program, home);
    try {
      await prepare(commandCaller(host.address), language);
      for (const [device, { viewport, scale }] of Object.entries(DEVICES)) {
        const catalogueOf = {};
        for (const [shot, scene] of Object.entries(SCENES)) {
          const size = device === "phone" && TALL_PHONE_SHOTS.has(shot) ? { width: 390, height: 768 } : viewport;
          for (const theme of ["light", "dark"]) {
            const context = await browser.newContext({ viewport: size, deviceScaleFactor: scale, colorScheme: theme, locale: language,
              hasTouch: device === "phone", isMobile: device === "phone" });
            const page = await context.newPage();
            page.setDefaultTimeout(10000);
            try {
              await page.goto(host.address, { waitUntil: "load" });
              // Passing notices would lie over the controls the pictures show.
              await page.addStyleTag({ content: ".toast { display: none !important; }" });
              await settle(page, t);
              const targets = await scene({ page, t, phone: device === "phone" });
              for (const target of targets) await target.scrollIntoViewIfNeeded();
              await page.waitForTimeout(400);
              const marks = [];
              const round = (n) => Math.round(Math.min(1, Math.max(0, n)) * 10_000) / 10_000;
              for (const target of targets) {
                const box = await target.boundingBox();
                marks.push([round(box.x / size.width), round(box.y / size.height), round(box.width / size.width), round(box.height / size.height)]);
              }
              const folder = join(root, "ui/public/help", language, device);
              mkdirSync(folder, { recursive: true });
              const png = await page.screenshot({ type: "png" });
              execFileSync("convert", ["png:-", "-quality", "80", join(folder, `${shot}-${theme}.webp`)], { input: png });
              if (theme === "light") catalogueOf[shot] = { width: size.width, height: size.height, marks };
              made.add(shot);
            } catch (error) {
              process.stderr.write(`${language} ${device} ${theme} ${shot}: ${error.message.split("\n")[0]}\n`);
            } finally {
              await context.close();
            }
          }
        }
        writeFileSync(join(root, "ui/src/views/help/shots", `${language}-${device}.json`), `${JSON.stringify(catalogueOf, null, 1)}\n`);
        process.stdout.write(`${language} ${device}: ${Object.keys(catalogueOf).length} shots\n`);
      }
    } finally {
      host.child.kill("SIGTERM");
      rmSync(home, { recursive: true, force: true });
    }
  }
} finally {
  await browser.close();
}
process.stdout.write(`Not made, as their views do not exist yet: ${ALL_SHOTS.filter((shot) => !made.has(shot)).join(", ")}\n`);
