// The "next steps" card of the inbox: what a new workspace still lacks, each
// with the action that leads there, until dismissed or nothing remains.

import { useEffect, useState } from "react";
import { Button } from "../../components/Forms";
import { invoke } from "../../client/invoke";
import type { WorkspaceSnapshot } from "../../client/commands";
import { t } from "../../i18n";
import { shellActionHandler, useModules, useReadOnly, useShell } from "../../shell/context";
import { datevMissing } from "../settings/InvoicingSection";
import { onOnboardingChange, readOnboarding, writeOnboarding, type OnboardingRecord } from "./firstStart";
import "./onboarding.css";

export type NextStep = "receipts" | "mail" | "bank" | "device" | "backup" | "tax-advisor";

export interface NextStepFacts {
  writable: boolean;
  /** Null while a count is unknown (its command failed or is not there). */
  mailAccounts: number | null;
  banking: boolean;
  bankAccounts: number | null;
  vaultConnected: boolean;
  datevMissing: boolean;
}

export function nextSteps(record: OnboardingRecord, facts: NextStepFacts): NextStep[] {
  const steps: NextStep[] = [];
  if (facts.writable && record.firstReceipts === "open") steps.push("receipts");
  if (facts.mailAccounts === 0) steps.push("mail");
  if (facts.banking && facts.bankAccounts === 0) steps.push("bank");
  if (!facts.vaultConnected) steps.push("device");
  if (!record.backup) steps.push("backup");
  if (facts.datevMissing) steps.push("tax-advisor");
  return steps;
}

/** Every count the steps depend on is known. */
export const countsKnown = (facts: NextStepFacts) => facts.mailAccounts !== null && (!facts.banking || facts.bankAccounts !== null);

const KEY_NAMES: Record<NextStep, string> = {
  receipts: "receipts", mail: "mail", bank: "bank", device: "device", backup: "backup", "tax-advisor": "taxAdvisor",
};

async function countOf(work: () => Promise<unknown>): Promise<number | null> {
  try {
    const accounts = (await work() as { accounts?: unknown } | null)?.accounts;
    if (Array.isArray(accounts)) return accounts.length;
    return accounts && typeof accounts === "object" ? Object.keys(accounts).length : null;
  } catch {
    return null;
  }
}

const vaultConnected = (snapshot: WorkspaceSnapshot) => Boolean(snapshot.sync?.provider || snapshot.sync?.location);

export function NextStepsCard() {
  const shell = useShell();
  const readOnly = useReadOnly();
  const modules = useModules();
  const root = shell.snapshot.settings.storageRoot;
  const [record, setRecord] = useState(() => readOnboarding(root));
  const [counts, setCounts] = useState<{ mail: number | null; bank: number | null }>({ mail: null, bank: null });

  useEffect(() => {
    setRecord(readOnboarding(root));
    return onOnboardingChange(() => setRecord(readOnboarding(root)));
  }, [root, shell.dataVersion]);
  useEffect(() => {
    if (record.nextSteps !== "open") return;
    let current = true;
    void Promise.all([countOf(() => invoke("mail_accounts_status", {})),
      modules.banking ? countOf(() => invoke("bank_overview", {})) : Promise.resolve(null)]).then(([mail, bank]) => {
      if (current) setCounts({ mail, bank });
    });
    return () => {
      current = false;
    };
  }, [record.nextSteps, modules.banking, shell.dataVersion]);

  const facts: NextStepFacts = {
    writable: !readOnly, mailAccounts: counts.mail, banking: modules.banking, bankAccounts: counts.bank,
    vaultConnected: vaultConnected(shell.snapshot), datevMissing: datevMissing(shell.snapshot),
  };
  const steps = nextSteps(record, facts);
  const dismiss = () => {
    writeOnboarding(root, { ...readOnboarding(root), nextSteps: "dismissed" });
  };
  useEffect(() => {
    if (record.nextSteps === "open" && steps.length === 0 && countsKnown(facts)) dismiss();
  }); // eslint-disable-line react-hooks/exhaustive-deps

  if (readOnly || record.nextSteps !== "open" || steps.length === 0) return null;
  const act: Record<NextStep, () => void> = {
    receipts: () => shellActionHandler("firstReceipts")?.(),
    mail: () => shell.navigate("email"),
    bank: () => shell.navigate("bank"),
    device: () => shell.navigate("settings", "storage"),
    backup: () => shell.navigate("settings", "data"),
    "tax-advisor": () => shell.navigate("settings", "invoicing"),
  };
  return (
    <section className="next-steps" aria-labelledby="next-steps-title">
      <header className="next-steps-head">
        <div>
          <h2 id="next-steps-title">{t("onboarding.nextSteps.title")}</h2>
          <p>{t("onboarding.nextSteps.subtitle")}</p>
        </div>
        <Button variant="quiet" onClick={dismiss}>{t("onboarding.nextSteps.dismiss")}</Button>
      </header>
      <ul className="next-steps-list">
        {steps.map((step) => (
          <li key={step} className="next-step">
            <strong>{t(`onboarding.nextSteps.${KEY_NAMES[step]}Title`)}</strong>
            <span>{t(`onboarding.nextSteps.${KEY_NAMES[step]}Text`)}</span>
            <Button variant={step === steps[0] ? "primary" : "secondary"} onClick={act[step]}>
              {t(`onboarding.nextSteps.${KEY_NAMES[step]}Action`)}
            </Button>
          </li>
        ))}
      </ul>
    </section>
  );
}
