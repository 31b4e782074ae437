#!/usr/bin/env node
// Runs the unit tests once. Silent when every test passes; on a failure the
// whole report is printed and the exit status is non-zero.

import { spawn } from "node:child_process";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const ui = join(dirname(fileURLToPath(import.meta.url)), "..");
const vitest = join(ui, "node_modules", "vitest", "vitest.mjs");
const child = spawn(process.execPath, [vitest, "run", ...process.argv.slice(2)], {
  cwd: ui,
  env: { ...process.env, FORCE_COLOR: "0", CI: "1" },
});
const output = [];
child.stdout.on("data", (chunk) => output.push(chunk));
child.stderr.on("data", (chunk) => output.push(chunk));
child.on("close", (code, signal) => {
  const status = code ?? (signal ? 1 : 0);
  if (status !== 0) {
    process.stderr.write(Buffer.concat(output));
    process.stderr.write(`\nui unit tests failed (exit ${status})\n`);
  }
  process.exit(status);
});
