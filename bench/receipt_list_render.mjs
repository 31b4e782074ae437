// The receipt list of a workspace of 10,000 receipts in the real interface
// (the developer host in Debian's chromium): from choosing the page size
// until every row of the page is drawn, for a page of 100 rows and for the
// largest page of 1,000 rows. The fetch is part of it; its share alone is
// bench/receipt_page_bench.cpp.
//   node bench/receipt_list_render.mjs [moraven-devhost] [runs]
// The release build's host is meant (build/bench after ./moraven.sh bench).
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import process from "node:process";
import { openSession, startInGerman } from "../src/devhost/browser_session.mjs";
import { commandCaller, startHost } from "../src/devhost/start_host.mjs";

const root = join(import.meta.dirname, "..");
const program = process.argv[2] ?? join(root, "build/bench/src/startup/moraven-devhost");
const runs = Number(process.argv[3] ?? 5);
const RECEIPTS = 10_000;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const home = mkdtempSync(join(tmpdir(), "moraven-list-bench-"));
const host = await startHost(program, home);
let session = null;
try {
  const call = commandCaller(host.address);
  const started = Date.now();
  const save = async (i) => {
    const month = String(i % 12 + 1).padStart(2, "0");
    const day = String(i % 27 + 1).padStart(2, "0");
    const net = 100 + (i % 50);
    const answer = await call("save_receipt", { archive: i % 4 !== 0, receipt: {
      id: crypto.randomUUID(), kind: i % 3 === 0 ? "income" : "expense", vendor: `Partner ${i % 211}`, invoiceNumber: `RE-${i}`,
      invoiceDate: `2025-${month}-${day}`, netAmount: net, vatRate: 19, vatAmount: Math.round(net * 19) / 100,
      deductibleVatAmount: i % 3 === 0 ? 0 : Math.round(net * 19) / 100, grossAmount: Math.round(net * 119) / 100, taxCase: "standard",
      currency: "EUR", category: i % 3 === 0 ? "Dienstleistungen" : "Software", status: "Zu prüfen", notes: "",
      createdAt: "2025-12-01T10:00:00+00:00" } });
    if (answer.status !== 200) throw new Error(`save_receipt: ${JSON.stringify(answer.body)}`);
  };
  for (let i = 0; i < RECEIPTS; i += 8) await Promise.all(Array.from({ length: Math.min(8, RECEIPTS - i) }, (_, k) => save(i + k)));
  console.log(`${RECEIPTS} receipts saved in ${((Date.now() - started) / 1000).toFixed(0)} s`);

  session = await openSession(host.address);
  const { page } = session;
  await startInGerman(session);
  await page.getByRole("button", { name: /^Einnahmen & Ausgaben/ }).first().click();
  await page.getByRole("combobox", { name: "Zeitraum" }).selectOption("all");
  await page.locator(".paging-bar").waitFor();
  const rows = page.locator(".receipt-list-row");
  const drawn = (count) => page.waitForFunction((n) => document.querySelectorAll(".receipt-list-row").length === n, count,
    { polling: "raf", timeout: 60000 });
  const sizeSelect = page.getByRole("combobox", { name: "Einträge pro Seite" });
  const times = { 100: [], 1000: [] };
  for (let run = 0; run < runs; run += 1) {
    for (const size of [100, 1000]) {
      await sizeSelect.selectOption("25");
      await drawn(25);
      const start = performance.now();
      if (size === 100) await sizeSelect.selectOption("100");
      else {
        await sizeSelect.selectOption("custom");
        const custom = page.getByLabel("Eigene Anzahl pro Seite");
        await custom.fill("1000");
        await custom.press("Tab");
      }
      await drawn(size);
      times[size].push(performance.now() - start);
    }
  }
  if ((await rows.count()) !== 1000) throw new Error("the page of 1,000 rows was not drawn");
  for (const size of [100, 1000]) {
    console.log(`page of ${size} rows of ${RECEIPTS}: fetched and drawn in ${median(times[size]).toFixed(0)} ms (median of ${runs};`
      + ` ${Math.min(...times[size]).toFixed(0)}–${Math.max(...times[size]).toFixed(0)} ms)`);
  }
} finally {
  await session?.browser.close();
  host.child.kill("SIGTERM");
  rmSync(home, { recursive: true, force: true });
}
