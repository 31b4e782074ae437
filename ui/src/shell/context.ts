// What the shell publishes to every view.

import { createContext, useContext } from "react";
import type { WorkspaceSnapshot } from "../client/commands";
import type { BusyCounter } from "../components/Dialog";
import type { NotifyOptions } from "../notifications/centre";
import type { ModuleUsage, ViewKey } from "./navigation";

export interface ShellValue {
  snapshot: WorkspaceSnapshot;
  dataVersion: string;
  today: string;
  currentYear: string;
  view: ViewKey;
  section: string | null;
  navigate: (view: string, section?: string | null) => void;
  /** Takes a new snapshot; "unchanged" keeps the data version. */
  takeSnapshot: (snapshot: WorkspaceSnapshot, change?: "changed" | "unchanged") => void;
  reload: () => Promise<boolean>;
  apply: (work: Promise<WorkspaceSnapshot>, changed?: boolean) => Promise<void>;
  notify: (message: string, options: NotifyOptions) => void;
  busy: BusyCounter;
  /** Looks the receipt up and hands it to the editor that fits it. */
  openReceipt: (id: string) => Promise<void>;
  /** The sync loop reports its first successful run since start. */
  markVaultSynced: () => void;
  /** The inbox badge sums what each source reports (items to review, due items, an offered update …). */
  setTaskCount: (source: string, count: number) => void;
  /** Asks, then moves the receipt to the trash; resolves true when it was deleted. */
  deleteReceipt: (receipt: { id: string; vendor?: string | null; invoiceNumber?: string | null; versionEventId?: string | null })
    => Promise<boolean>;
  /** Editors report that they are open (with the receipt they edit); the view behind them then stays as it was. */
  setEditing: (editing: false | { receiptId?: string }) => void;
}

export const ShellContext = createContext<ShellValue | null>(null);
export const PrivacyContext = createContext(false);
export const ReadOnlyContext = createContext(false);
export const ModulesContext = createContext<ModuleUsage>({ banking: true, qonto: true, paypal: false, incomeTax: true });

export function useShell(): ShellValue {
  const value = useContext(ShellContext);
  if (!value) throw new Error("useShell outside the application shell");
  return value;
}

export const usePrivacy = () => useContext(PrivacyContext);
export const useReadOnly = () => useContext(ReadOnlyContext);
export const useModules = () => useContext(ModulesContext);

/** Global actions that views provide (import picker, new invoice, …), by action name. */
const actionHandlers = new Map<string, () => void>();

export function registerShellAction(action: string, handler: () => void): () => void {
  actionHandlers.set(action, handler);
  return () => {
    if (actionHandlers.get(action) === handler) actionHandlers.delete(action);
  };
}

export function shellActionHandler(action: string): (() => void) | undefined {
  return actionHandlers.get(action);
}

let opener: ((receipt: Record<string, unknown>) => void) | null = null;

/** The editors register here how a looked-up receipt is opened. */
export function registerReceiptOpener(open: (receipt: Record<string, unknown>) => void): () => void {
  opener = open;
  return () => {
    if (opener === open) opener = null;
  };
}

export function receiptOpener(): ((receipt: Record<string, unknown>) => void) | null {
  return opener;
}

export type NoticeArea = "invoicing" | "storage" | "data";

/** A notifier whose notices lead to the settings section of its area unless they name a target. */
export function areaNotifier(notify: ShellValue["notify"], area: NoticeArea): ShellValue["notify"] {
  return (message, options) => notify(message, { ...options, target: options.target ?? { kind: "view", view: "settings", section: area } });
}
