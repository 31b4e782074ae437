// The first start's progress in this window, the onboarding record and the
// set-up dismissal of each workspace, and what makes a workspace fresh.

import type { WorkspaceSnapshot } from "../../client/commands";

export type FirstStartStep = "language" | "workspace";

export const FIRST_START_KEY = "moraven.first-start";
export const ONBOARDING_PREFIX = "moraven.onboarding.v1:";
export const SETUP_DISMISSED_PREFIX = "moraven.company-setup.v1:";

/** The first-start steps already taken in this window. */
export function firstStartDone(storage: Pick<Storage, "getItem"> = sessionStorage): FirstStartStep[] {
  try {
    const list = JSON.parse(storage.getItem(FIRST_START_KEY) ?? "[]");
    return Array.isArray(list) ? list.filter((s): s is FirstStartStep => s === "language" || s === "workspace") : [];
  } catch {
    return [];
  }
}

export function recordFirstStart(step: FirstStartStep, storage: Pick<Storage, "getItem" | "setItem"> = sessionStorage): void {
  const done = firstStartDone(storage);
  if (done.includes(step)) return;
  try {
    storage.setItem(FIRST_START_KEY, JSON.stringify([...done, step]));
  } catch {
    // the set-up then shows the step as not taken
  }
}

export function clearFirstStart(storage: Pick<Storage, "removeItem"> = sessionStorage): void {
  try {
    storage.removeItem(FIRST_START_KEY);
  } catch {
    // nothing kept
  }
}

export interface OnboardingRecord {
  nextSteps?: "open" | "dismissed";
  firstReceipts?: "open" | "done";
  backup?: boolean;
  seen?: string[];
}

/** The record of a workspace; missing or unreadable is empty. */
export function readOnboarding(root: string, storage: Pick<Storage, "getItem"> = localStorage): OnboardingRecord {
  try {
    const value = JSON.parse(storage.getItem(ONBOARDING_PREFIX + root) ?? "{}");
    return typeof value === "object" && value !== null && !Array.isArray(value) ? value as OnboardingRecord : {};
  } catch {
    return {};
  }
}

const onboardingListeners = new Set<() => void>();

/** Calls the listener after each change of an onboarding record. */
export function onOnboardingChange(listener: () => void): () => void {
  onboardingListeners.add(listener);
  return () => {
    onboardingListeners.delete(listener);
  };
}

export function writeOnboarding(root: string, record: OnboardingRecord, storage: Pick<Storage, "setItem"> = localStorage): void {
  try {
    storage.setItem(ONBOARDING_PREFIX + root, JSON.stringify(record));
  } catch {
    // the cards show as for a new record next time
  }
  for (const listener of [...onboardingListeners]) listener();
}

/** Notes that a backup was exported, so the next steps drop the backup card. */
export function noteBackup(root: string): void {
  writeOnboarding(root, { ...readOnboarding(root), backup: true });
}

export function setupDismissed(root: string, storage: Pick<Storage, "getItem"> = localStorage): boolean {
  try {
    return storage.getItem(SETUP_DISMISSED_PREFIX + root) === "dismissed";
  } catch {
    return false;
  }
}

export function dismissSetup(root: string, storage: Pick<Storage, "setItem"> = localStorage): void {
  try {
    storage.setItem(SETUP_DISMISSED_PREFIX + root, "dismissed");
  } catch {
    // the set-up may open again next time
  }
}

/** No invoice profile, no drafts, no customers and no services. */
export function isFreshWorkspace(snapshot: WorkspaceSnapshot): boolean {
  return !snapshot.settings.invoiceProfile && (snapshot.draftCount ?? 0) === 0
    && (snapshot.customers?.length ?? 0) === 0 && (snapshot.services?.length ?? 0) === 0;
}

/**
 * The first look at a root while the program runs: a fresh workspace without
 * next steps gets them; tells whether the set-up opens by itself.
 */
export function noteWorkspaceSeen(snapshot: WorkspaceSnapshot): boolean {
  const root = snapshot.settings.storageRoot;
  if (!isFreshWorkspace(snapshot)) return false;
  const record = readOnboarding(root);
  if (!record.nextSteps) writeOnboarding(root, { ...record, nextSteps: "open", firstReceipts: "open" });
  return !setupDismissed(root);
}
