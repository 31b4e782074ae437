// What every flow through the real interface starts with: Debian's chromium,
// headless, one page of a desktop window's size whose errors go into the
// findings, the command caller with the host's token, and a page that has its
// language chosen and the set-up wizard of a fresh workspace closed.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import process from "node:process";

const require = createRequire(new URL("../../ui/package.json", import.meta.url));
const { chromium } = require("playwright-core");

export async function openSession(address) {
  const token = new URL(address).searchParams.get("token");
  const found = { steps: [], failures: [], console: [] };
  const step = (name, value = true) => found.steps.push({ name, value });
  const args = ["--headless=new", "--disable-gpu", "--disable-dev-shm-usage"];
  if (typeof process.getuid === "function" && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args, timeout: 30000 });
  const page = await browser.newPage({ viewport: { width: 1440, height: 960 } });
  page.setDefaultTimeout(30000);
  page.on("pageerror", (error) => found.failures.push(String(error)));
  page.on("console", (message) => {
    if (message.type() === "error") found.console.push(message.text());
  });
  await page.goto(address, { waitUntil: "load" });
  const call = (command, body) => page.evaluate(async ({ command, body, token }) => {
    const response = await fetch(`/ipc/${command}`, {
      method: "POST", headers: { "Content-Type": "application/json", "X-Moraven-Token": token }, body: JSON.stringify(body),
    });
    return { status: response.status, body: await response.json().catch(() => null) };
  }, { command, body, token });
  return { browser, page, call, found, step };
}

/** Chooses German once (the fresh HOME has its workspace already), reloads and closes the set-up wizard. */
export async function startInGerman({ page, call, step }, prepare = async () => {}) {
  step("language chosen", (await call("set_language", { language: "de" })).status);
  await prepare();
  await page.reload({ waitUntil: "load" });
  await page.getByRole("heading", { name: "Zu erledigen" }).waitFor();
  const wizard = page.getByRole("dialog");
  if (await wizard.waitFor({ timeout: 8000 }).then(() => true, () => false)) {
    await wizard.getByRole("button", { name: "Schließen" }).first().click();
    await wizard.waitFor({ state: "detached" });
  }
}

/** Opens "Steuern"; a workspace with a profile is first greeted with what is new, which goes with Escape. */
export async function openTaxesPage(page) {
  const greeting = page.getByRole("dialog");
  if (await greeting.waitFor({ timeout: 8000 }).then(() => true, () => false)) {
    await page.keyboard.press("Escape");
    await greeting.waitFor({ state: "detached" });
  }
  await page.getByRole("link", { name: "Steuern" }).or(page.getByRole("button", { name: "Steuern" })).first().click();
  await page.getByRole("heading", { name: "Steuern", level: 1 }).waitFor();
}

/** Drops the file on the first element the selector finds, as a drag from the file manager does. */
export async function dropFile(page, path, name, type, selector = "[data-testid=import-area]") {
  const base64 = readFileSync(path).toString("base64");
  await page.evaluate(({ base64, name, type, selector }) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], name, { type }));
    const target = document.querySelector(selector);
    for (const kind of ["dragenter", "dragover", "drop"]) {
      target.dispatchEvent(new DragEvent(kind, { bubbles: true, cancelable: true, dataTransfer: transfer }));
    }
  }, { base64, name, type, selector });
}

/** A receipt of one net amount and VAT rate on a day, as the flows file them. */
export const simpleReceipt = (id, kind, vendor, date, invoiceNumber, net, rate) => ({
  id, kind, vendor, invoiceDate: date, invoiceNumber, netAmount: net, vatRate: rate, vatAmount: (net * rate) / 100,
  deductibleVatAmount: kind === "expense" ? (net * rate) / 100 : 0, taxCase: rate ? "standard" : "tax-exempt", grossAmount: net + (net * rate) / 100,
  currency: "EUR", category: kind === "income" ? "Dienstleistungen" : "Büro", status: "Zu prüfen", notes: "", createdAt: `${date}T08:00:00+00:00`,
});

/** Files a receipt and records its full payment on its own date; the two statuses and a refused payment's answer. */
export async function fileAndPay(call, receipt) {
  const saved = await call("save_receipt", { receipt, archive: true });
  const paid = await call("save_receipt_full_payment", {
    receiptId: receipt.id, receiptVersion: saved.body?.versionEventId ?? null, request: { payment: { date: receipt.invoiceDate, full: true }, expectedVersions: [] },
  });
  return [saved.status, paid.status, paid.status === 200 ? "" : JSON.stringify(paid.body)];
}

/** A text of the page with its spaces of every kind as one blank and a minus sign as "-". */
export const plainText = (text) => text.replace(/[\s\u00a0\u202f]+/g, " ").replace(/\u2212/g, "-").trim();
