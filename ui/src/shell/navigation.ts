// The navigation table and the rules of the sidebar, the mobile tab bar and
// the workspace block.

import type { ModuleId, WorkspaceSnapshot } from "../client/commands";

export type ViewKey = "inbox" | "quotes" | "masterData" | "finance" | "bank" | "recurring" | "reports" | "analysis" | "email"
  | "support" | "settings";

export type NavGroup = "top" | "sales" | "money" | "taxes" | "foot";

export interface ViewDefinition {
  key: ViewKey;
  label: string;
  short?: string;
  group: NavGroup;
  /** A module's entry is shown only while the module is used, after the entry named here. */
  module?: { id: ModuleId; after: ViewKey };
}

export const VIEWS: readonly ViewDefinition[] = [
  { key: "inbox", label: "common.nav.inbox", group: "top" },
  { key: "quotes", label: "common.nav.quotes", short: "common.nav.quotesShort", group: "sales" },
  { key: "masterData", label: "common.nav.masterData", group: "sales" },
  { key: "finance", label: "common.nav.finance", short: "common.nav.financeShort", group: "money" },
  { key: "bank", label: "common.nav.bank", group: "money", module: { id: "banking", after: "finance" } },
  { key: "recurring", label: "common.nav.recurring", group: "money" },
  { key: "reports", label: "common.nav.reports", group: "taxes" },
  { key: "analysis", label: "common.nav.analysis", group: "taxes" },
  { key: "email", label: "common.nav.email", group: "foot" },
  { key: "support", label: "common.nav.support", group: "foot" },
  { key: "settings", label: "common.nav.settings", group: "foot" },
];

export const GROUP_HEADINGS: Record<NavGroup, string | null> = {
  top: null,
  sales: "common.nav.groupSales",
  money: "common.nav.groupMoney",
  taxes: "common.nav.groupTaxes",
  foot: null,
};

/** Modules that exist in this release; `paypal` is not released. */
export const RELEASED_MODULES: readonly ModuleId[] = ["banking", "qonto", "incomeTax"];

export type ModuleUsage = Record<ModuleId, boolean>;

export function moduleUsage(snapshot: WorkspaceSnapshot | null): ModuleUsage {
  const unused = snapshot?.settings.unusedModules ?? {};
  const used = (id: ModuleId) => RELEASED_MODULES.includes(id) && !unused[id];
  return { banking: used("banking"), qonto: used("qonto"), paypal: used("paypal"), incomeTax: used("incomeTax") };
}

/** The views in sidebar order, module entries placed after the entry they name. */
export function presentViews(modules: ModuleUsage): ViewDefinition[] {
  const base = VIEWS.filter((view) => !view.module);
  const result = [...base];
  for (const view of VIEWS) {
    if (!view.module || !modules[view.module.id]) continue;
    const after = result.findIndex((v) => v.key === view.module!.after);
    const host = result[after];
    result.splice(after + 1, 0, { ...view, group: host?.group ?? view.group });
  }
  return result;
}

export function groupedViews(views: ViewDefinition[]): { group: NavGroup; heading: string | null; views: ViewDefinition[] }[] {
  const groups: { group: NavGroup; heading: string | null; views: ViewDefinition[] }[] = [];
  for (const view of views) {
    let group = groups.find((g) => g.group === view.group);
    if (!group) {
      group = { group: view.group, heading: GROUP_HEADINGS[view.group], views: [] };
      groups.push(group);
    }
    group.views.push(view);
  }
  return groups;
}

/** A view that is not present (a module switched off) falls back to the inbox. */
export function shownView(view: string, views: ViewDefinition[]): ViewKey {
  return (views.find((v) => v.key === view)?.key ?? "inbox");
}

const TAB_PREFERENCE: readonly ViewKey[] = ["inbox", "finance", "bank", "quotes", "reports"];

/** The bottom tabs: left of the capture button, and right of it. */
export function mobileTabs(views: ViewDefinition[]): { left: ViewKey[]; right: ViewKey[] } {
  let tabs = TAB_PREFERENCE.filter((key) => views.some((v) => v.key === key));
  if (tabs.length > 4) tabs = tabs.filter((key) => key !== "quotes");
  const half = Math.ceil(tabs.length / 2);
  return { left: tabs.slice(0, half), right: tabs.slice(half) };
}

/** The first character, upper-cased, of each of the first two words that begin with a letter. */
export function initials(name: string | null | undefined): string {
  const words = (name ?? "").split(/\s+/).filter((word) => /^\p{L}/u.test(word)).slice(0, 2);
  return words.map((word) => word.charAt(0).toUpperCase()).join("");
}

export function badgeText(count: number): string {
  return count > 99 ? "99+" : String(count);
}

export interface HistoryState {
  view: string;
  section: string | null;
  dialog?: boolean;
}

/** Pushes or replaces the history entry for a navigation. */
export function recordNavigation(view: string, section: string | null, history: History = window.history): void {
  const state: HistoryState = { view, section };
  if ((history.state as HistoryState | null)?.dialog) history.replaceState(state, "");
  else history.pushState(state, "");
}

export function stateFromHistory(state: unknown): { view: string; section: string | null } {
  const record = (typeof state === "object" && state !== null ? state : {}) as Partial<HistoryState>;
  return { view: typeof record.view === "string" ? record.view : "inbox", section: typeof record.section === "string" ? record.section : null };
}

export const PRIVACY_KEY = "moraven.privacy-mode.v1";

export function readPrivacy(): boolean {
  try {
    return localStorage.getItem(PRIVACY_KEY) === "true";
  } catch {
    return false;
  }
}

export function writePrivacy(on: boolean): void {
  try {
    localStorage.setItem(PRIVACY_KEY, on ? "true" : "false");
  } catch {
    // privacy mode still works for this session
  }
}

/** The data version: storage root, NUL, counter. */
export function dataVersion(snapshot: WorkspaceSnapshot | null, counter: number): string {
  return `${snapshot?.settings.storageRoot ?? ""}\u0000${counter}`;
}

/** The actions that write and are refused in read-only mode. */
export const WRITE_ACTIONS = new Set(["capture", "import", "statement", "invoice", "quote"]);
