// The daily automatic fetch of the connected accounts: at start and every
// 24 hours while the banking function is on; each refusal becomes an error
// notice, and new lines, asked releases or refusals reload the workspace.

import { useEffect, useRef } from "react";
import { invoke } from "../../client/invoke";
import { useModules, useReadOnly, useShell } from "../../shell/context";

const DAY_MS = 24 * 60 * 60 * 1000;

export function AutomaticBankFetch() {
  const shell = useShell();
  const modules = useModules();
  const readOnly = useReadOnly();
  const latest = useRef(shell);
  latest.current = shell;
  useEffect(() => {
    if (!modules.banking || readOnly) return;
    let current = true;
    const run = () => invoke("auto_fetch_bank_lines", { qonto: modules.qonto, paypal: modules.paypal }).then((outcome) => {
      if (!current) return;
      for (const refusal of outcome.refused) latest.current.notify(refusal, { level: "error", target: { kind: "view", view: "bank" } });
      if (outcome.added > 0 || outcome.asked > 0 || outcome.refused.length > 0) void latest.current.reload();
    }, () => {});
    void run();
    const timer = window.setInterval(() => void run(), DAY_MS);
    return () => {
      current = false;
      window.clearInterval(timer);
    };
  }, [modules.banking, modules.qonto, modules.paypal, readOnly]);
  return null;
}
