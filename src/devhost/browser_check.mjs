// Drives Debian's chromium through playwright-core against a running
// developer host. Prints one JSON line with what the page saw.
//   node browser_check.mjs <start address> <mode> <screenshot.png>
// mode "ordering": calls "sync_folder_vault" with a progress channel and
//   reports the deliveries and the answer in the order the page got them.
// mode "interface": waits for the real interface to show its first screen.
import { createRequire } from "node:module";
import process from "node:process";

const [address, mode, screenshot] = process.argv.slice(2);
const require = createRequire(new URL("../../ui/package.json", import.meta.url));
const { chromium } = require("playwright-core");

const args = ["--headless=new", "--disable-gpu", "--disable-dev-shm-usage"];
if (typeof process.getuid === "function" && process.getuid() === 0) args.push("--no-sandbox");
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args, timeout: 30000 });
try {
  const page = await browser.newPage({ viewport: { width: 1240, height: 820 } });
  const failures = [];
  page.on("pageerror", (error) => failures.push(String(error)));
  await page.goto(address, { waitUntil: "load", timeout: 30000 });
  const token = new URL(address).searchParams.get("token");
  if (mode === "ordering") {
    const seen = await page.evaluate(async (token) => {
      const seen = [];
      const source = new EventSource(`/events?token=${encodeURIComponent(token)}`);
      await new Promise((resolve, reject) => {
        source.onopen = resolve;
        source.onerror = reject;
      });
      const ended = new Promise((resolve) => {
        source.onmessage = (event) => {
          const delivery = JSON.parse(event.data);
          seen.push(delivery);
          if (delivery.end === true) resolve();
        };
      });
      const response = await fetch("/ipc/sync_folder_vault", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Moraven-Token": token },
        body: JSON.stringify({ onProgress: { __channel: 7 } }),
      });
      const answer = { status: response.status, body: await response.json() };
      seen.push({ answer });
      await ended;
      source.close();
      return seen;
    }, token);
    console.log(JSON.stringify({ seen, failures }));
  } else {
    await page.waitForSelector("#root *", { timeout: 30000 });
    const text = await page.evaluate(() => document.body.innerText);
    const refused = await page.evaluate(async () => (await fetch("/ipc/take_incoming_paths", {
      method: "POST", headers: { "Content-Type": "application/json" }, body: "{}", credentials: "omit",
    })).status);
    if (screenshot) await page.screenshot({ path: screenshot });
    console.log(JSON.stringify({ text, refused, failures }));
  }
} finally {
  await browser.close();
}
