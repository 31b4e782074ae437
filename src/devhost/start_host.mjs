// Starts a developer host on a home folder of its own for the project's
// scripts (benchmarks, help screenshots): the update check stays on this
// machine and the file dialogs answer inside the home.
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import process from "node:process";

/** Resolves with the running child and the address it serves, once it printed the address; `options` are further arguments of the host. */
export function startHost(program, home, options = []) {
  mkdirSync(join(home, ".config/moraven"), { recursive: true });
  mkdirSync(join(home, "dialogs"), { recursive: true });
  writeFileSync(join(home, ".config/moraven/update-feed.json"), JSON.stringify({ feed: "http://127.0.0.1:9/latest.json" }));
  const child = spawn(program, ["--dialog-folder", join(home, "dialogs"), ...options], {
    env: { ...process.env, HOME: home, ASAN_OPTIONS: "detect_leaks=0" }, stdio: ["ignore", "pipe", "ignore"],
  });
  return new Promise((resolve, reject) => {
    let text = "";
    child.stdout.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve({ child, address: text.split("\n")[0].trim() });
    });
    child.on("exit", (code) => reject(new Error(`moraven-devhost ended (${code})`)));
  });
}

/** Calls a command of the host with its token, as the page does. */
export function commandCaller(address) {
  const token = new URL(address).searchParams.get("token");
  return async (command, body) => {
    const response = await fetch(new URL(`/ipc/${command}`, address), {
      method: "POST", headers: { "Content-Type": "application/json", "X-Moraven-Token": token }, body: JSON.stringify(body),
    });
    return { status: response.status, body: await response.json().catch(() => null) };
  };
}
