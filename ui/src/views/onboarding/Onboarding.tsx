// The onboarding over the shell: opens the set-up wizard by itself for a
// fresh workspace, or when settings ask for it ("companySetup"), and the
// first receipts guide ("firstReceipts") once no start-up dialog is open.

import { useEffect, useState } from "react";
import { registerShellAction, useReadOnly, useShell } from "../../shell/context";
import { useStore } from "../../components/hooks";
import { SetupWizard } from "./SetupWizard";
import { FirstReceiptsGuide } from "./FirstReceiptsGuide";
import { useReceiptWorkflow } from "../receipts/WorkflowHost";
import { markWhatsNewSeen, whatsNewDue } from "../help/SupportHost";
import { updates } from "../settings/updates";
import {
  clearFirstStart, dismissSetup, noteWorkspaceSeen, readOnboarding, writeOnboarding,
} from "./firstStart";

/** Roots seen, the root the set-up opened for by itself, and roots whose set-up was closed, while the program runs. */
const seenRoots = new Set<string>();
const closedRoots = new Set<string>();
let automaticRoot: string | null = null;
let lastRoot: string | null = null;

export function resetOnboardingForTests(): void {
  seenRoots.clear();
  closedRoots.clear();
  automaticRoot = null;
  lastRoot = null;
}

export function Onboarding() {
  const { snapshot } = useShell();
  const readOnly = useReadOnly();
  const root = snapshot.settings.storageRoot;
  const [requested, setRequested] = useState(false);
  const [guide, setGuide] = useState(false);
  const [, rerender] = useState(0);
  const update = useStore(updates.subscribe, updates.snapshot);

  if (lastRoot !== null && lastRoot !== root && !seenRoots.has(root)) {
    // A moved workspace keeps its record under the new root.
    writeOnboarding(root, readOnboarding(lastRoot));
  }
  lastRoot = root;
  if (!seenRoots.has(root)) {
    seenRoots.add(root);
    if (noteWorkspaceSeen(snapshot)) automaticRoot = root;
  }

  useEffect(() => registerShellAction("companySetup", () => {
    const record = readOnboarding(root);
    writeOnboarding(root, { ...record, seen: [], firstReceipts: record.firstReceipts ?? "done" });
    setRequested(true);
  }), [root]);

  // Once open by itself the wizard stays open while its first save stores the invoice profile.
  const automatic = automaticRoot === root && !closedRoots.has(root) && !snapshot.settings.invoiceProfile;
  useEffect(() => {
    if (automatic) setRequested(true);
  }, [automatic]);
  useEffect(() => registerShellAction("firstReceipts", () => setGuide(true)), []);
  const open = !readOnly && (requested || automatic);
  if (!open) {
    return guide && !readOnly ? (
      <GuideHost onClose={() => setGuide(false)} onFinished={() => {
        writeOnboarding(root, { ...readOnboarding(root), firstReceipts: "done" });
      }} />
    ) : null;
  }
  // A new installation never shows What's new.
  if (whatsNewDue(update.status?.version)) markWhatsNewSeen();
  const close = () => {
    closedRoots.add(root);
    clearFirstStart();
    setRequested(false);
    rerender((n) => n + 1);
  };
  const offerGuide = readOnboarding(root).firstReceipts === "open";
  return (
    <SetupWizard onFinish={close}
                 onFirstReceipts={offerGuide ? () => {
                   close();
                   setGuide(true);
                 } : undefined}
                 onSkip={() => {
                   dismissSetup(root);
                   close();
                 }} />
  );
}

/** The guide keeps the workflow from opening imported receipts by itself while it is open. */
function GuideHost({ onClose, onFinished }: { onClose: () => void; onFinished: () => void }) {
  const { workflow } = useReceiptWorkflow();
  useEffect(() => {
    workflow.holdOpening(true);
    return () => workflow.holdOpening(false);
  }, [workflow]);
  return <FirstReceiptsGuide onClose={onClose} onFinished={onFinished} />;
}
