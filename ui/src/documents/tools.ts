// For tests that run the system's own tools (scanners, validators, PDF
// checkers): whether a tool is installed, so a machine without it skips them.

import { execFileSync } from "node:child_process";

export function hasTool(command: string, ...args: string[]): boolean {
  try {
    execFileSync(command, args, { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}
