// The application shell: start-up of the workspace, the current snapshot,
// navigation, sidebar, top bar, tab bar, notices and global actions.

import { Fragment, useCallback, useEffect, useMemo, useRef, useState, type ComponentType, type ReactNode } from "react";
import type { WorkspaceChoice, WorkspaceSnapshot } from "../client/commands";
import { api } from "../client/api";
import { errorText, invoke } from "../client/invoke";
import { listenForCapture, listenForDocumentShareErrors, listenForUpdateMenu } from "../client/events";
import { t } from "../i18n";
import { formatSize } from "../format/display";
import { BusyCounter, ConfirmDialog } from "../components/Dialog";
import { Banner, Button } from "../components/Forms";
import { EmptyState, useTheme } from "../components/Lists";
import { anyModalOpen, registerDialog } from "../components/modal";
import { useMediaQuery, useStore, useSubscription, useToday } from "../components/hooks";
import { belongsInHistory, notifications, type NoticeEvent, type NoticeTarget, type NotifyOptions } from "../notifications/centre";
import { installGlobalShortcuts, shortcutAria, shortcutLabel, type ShortcutAction } from "../shortcuts/shortcuts";
import {
  ModulesContext, PrivacyContext, ReadOnlyContext, ShellContext, receiptOpener, registerShellAction, shellActionHandler, type ShellValue,
} from "./context";
import {
  WRITE_ACTIONS, badgeText, dataVersion, groupedViews, initials, mobileTabs, moduleUsage, presentViews, readPrivacy,
  recordNavigation, shownView, stateFromHistory, writePrivacy, type ViewDefinition, type ViewKey,
} from "./navigation";
import { Icon } from "../components/Icon";
import { NotificationBell, NotificationHistory, Toast } from "./Notices";
import { ShortcutsDialog } from "./ShortcutsDialog";
import { reportView } from "../start/window";
import { taxModelSwitch } from "./taxModel";

/** Workspace roots and years whose tax-model switch was tried while the program runs. */
const taxModelTried = new Set<string>();

export interface ShellProps {
  /** The views, by key; a missing view shows a placeholder until it is built. */
  views?: Partial<Record<ViewKey, () => ReactNode>>;
  /** Read-only because another device writes a newer vault format. */
  readOnly?: boolean;
  /** The first-start screen shown while no workspace is in use; it calls `done` once one is set up. */
  workspaceChoice?: (choice: WorkspaceChoice, done: () => void) => ReactNode;
  /** Shown over the views while a workspace is in use (the set-up wizard). */
  overlay?: () => ReactNode;
  /** Another device moved the vault to a newer format; syncing waits for this program's update. */
  vaultUpdatePending?: boolean;
  /** "Update now" of the read-only banner; without it the banner leads to settings › general. */
  onUpdateNow?: () => void;
  /** Wraps the running application inside the shell's contexts (the receipt workflow lives there). */
  host?: ComponentType<{ children: ReactNode }>;
}

const NARROW = "(max-width: 720px)";

export interface DeletableReceipt {
  id: string;
  vendor?: string | null;
  invoiceNumber?: string | null;
  versionEventId?: string | null;
}

/** The name a deletion question uses: the vendor, else the invoice number. */
export function receiptName(receipt: DeletableReceipt): string {
  return receipt.vendor?.trim() || receipt.invoiceNumber?.trim() || "";
}

function Brand() {
  return <img className="brand-mark" src="./brand/moraven-icon.svg" alt="" width={32} height={32} />;
}

function LoadingScreen({ error, busy, onRetry, onChooseFolder, waiting }: {
  error: string | null; busy: boolean; onRetry: () => void; onChooseFolder: (() => void) | null; waiting: boolean;
}) {
  return (
    <main className="loading-screen">
      <Brand />
      {error !== null ? (
        <div className="startup-error" role="alert">
          <h1>{t("common.startup.failed")}</h1>
          <p>{error}</p>
          <div className="startup-actions">
            <Button variant="primary" disabled={busy} onClick={onRetry}>{t("common.startup.retry")}</Button>
            {onChooseFolder ? <Button disabled={busy} onClick={onChooseFolder}>{t("common.startup.chooseFolder")}</Button> : null}
            {shellActionHandler("restoreBackup") ? (
              <Button disabled={busy} onClick={() => shellActionHandler("restoreBackup")?.()}>{t("common.startup.restoreBackup")}</Button>
            ) : null}
          </div>
        </div>
      ) : <p>{waiting ? t("common.views.placeholder") : t("common.startup.starting")}</p>}
    </main>
  );
}

function PlaceholderView({ view }: { view: ViewDefinition }) {
  return (
    <section className="view-placeholder">
      <header className="page-header"><h1>{t(view.label)}</h1></header>
      <EmptyState title={t(view.label)} text={t("common.views.placeholder")} />
    </section>
  );
}

function NavButton({ view, current, count, onNavigate, short = false }: {
  view: ViewDefinition; current: boolean; count: number; onNavigate: (key: ViewKey) => void; short?: boolean;
}) {
  const action = view.key as ShortcutAction;
  const hasShortcut = view.key !== "support";
  return (
    <button type="button" className={current ? "nav-item current" : "nav-item"} aria-current={current ? "page" : undefined}
            title={hasShortcut ? `${t(view.label)} (${shortcutLabel(action)})` : t(view.label)}
            aria-keyshortcuts={hasShortcut ? shortcutAria(action) : undefined} onClick={() => onNavigate(view.key)}>
      <span className="nav-label">{t(short && view.short ? view.short : view.label)}</span>
      {count > 0 ? <span className="badge">{badgeText(count)}</span> : null}
    </button>
  );
}

export function Shell({ views = {}, readOnly = false, workspaceChoice, overlay, vaultUpdatePending = false, onUpdateNow, host: Host = Fragment }: ShellProps) {
  const [snapshot, setSnapshot] = useState<WorkspaceSnapshot | null>(null);
  const [counter, setCounter] = useState(0);
  const [startError, setStartError] = useState<string | null>(null);
  const [choice, setChoice] = useState<WorkspaceChoice | null>(null);
  const [desktop, setDesktop] = useState(false);
  const busyCounter = useMemo(() => new BusyCounter(), []);
  const busy = useStore(busyCounter.subscribe, busyCounter.snapshot);
  const [location, setLocation] = useState(() => stateFromHistory(history.state));
  const [privacy, setPrivacy] = useState(readPrivacy);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const narrow = useMediaQuery(NARROW);
  const today = useToday();
  const menuTrigger = useRef<HTMLButtonElement | null>(null);
  const drawer = useRef<HTMLElement | null>(null);
  const pendingCaptures = useRef(0);
  const [deleting, setDeleting] = useState<{ receipt: DeletableReceipt; done: (deleted: boolean) => void } | null>(null);
  const [deleteBusy, setDeleteBusy] = useState(false);
  const deleteReceipt = useCallback((receipt: DeletableReceipt) => new Promise<boolean>((done) => setDeleting({ receipt, done })), []);
  const [editing, setEditing] = useState<false | { receiptId?: string }>(false);
  const frozenView = useRef<{ key: string; node: ReactNode } | null>(null);
  const [taskCounts, setTaskCounts] = useState<Record<string, number>>({});
  const setTaskCount = useCallback((source: string, count: number) => {
    setTaskCounts((counts) => (counts[source] === count ? counts : { ...counts, [source]: Math.max(0, count) }));
  }, []);

  const notify = useCallback((message: string, options: NotifyOptions) => {
    notifications.notify(message, options);
  }, []);

  const takeSnapshot = useCallback((next: WorkspaceSnapshot, change: "changed" | "unchanged" = "changed") => {
    setSnapshot(next);
    if (change === "changed") setCounter((c) => c + 1);
  }, []);

  const start = useCallback(async () => {
    busyCounter.set(true);
    try {
      const workspaceChoice = await invoke("workspace_choice", {});
      setChoice(workspaceChoice);
      if (workspaceChoice !== null) return;
      takeSnapshot(await invoke("bootstrap", {}));
      setStartError(null);
    } catch (failure) {
      setStartError(errorText(failure));
    } finally {
      busyCounter.set(false);
    }
  }, [busyCounter, takeSnapshot]);

  useEffect(() => {
    void start();
    void notifications.start();
    invoke("cloud_capabilities", {}).then((capabilities) => setDesktop(Boolean(capabilities.desktop)), () => {});
  }, [start]);

  const modules = useMemo(() => moduleUsage(snapshot), [snapshot]);
  const present = useMemo(() => presentViews(modules), [modules]);
  const view = shownView(location.view, present);
  const section = location.section;

  const navigate = useCallback((next: string, nextSection: string | null = null) => {
    setLocation((current) => {
      if (current.view === next && current.section === nextSection) return current;
      recordNavigation(next, nextSection);
      return { view: next, section: nextSection };
    });
    setDrawerOpen(false);
    window.scrollTo?.({ top: 0 });
  }, []);

  useEffect(() => {
    if (!history.state || typeof history.state.view !== "string") history.replaceState({ view: location.view, section: location.section }, "");
    const onBack = (event: PopStateEvent) => setLocation(stateFromHistory(event.state));
    window.addEventListener("popstate", onBack);
    return () => window.removeEventListener("popstate", onBack);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (snapshot) reportView(view);
  }, [view, snapshot !== null]); // eslint-disable-line react-hooks/exhaustive-deps

  useTheme(snapshot?.settings.theme ?? null);

  const reload = useCallback(async () => {
    try {
      takeSnapshot(await invoke("bootstrap", {}));
      return true;
    } catch (failure) {
      notify(t("common.app.refreshFailed", { error: errorText(failure) }), { level: "error" });
      return false;
    }
  }, [notify, takeSnapshot]);

  const apply = useCallback(async (work: Promise<WorkspaceSnapshot>, changed = true) => {
    try {
      takeSnapshot(await work, changed ? "changed" : "unchanged");
      // The vault sync loop, once it runs, carries the change to the other devices.
      shellActionHandler("sync")?.();
    } catch (failure) {
      notify(errorText(failure), { level: "error" });
    }
  }, [notify, takeSnapshot]);

  // A vault that is connected must have synced once since start before the
  // switch runs, so that another device's choice is seen first.
  const [vaultSynced, setVaultSynced] = useState(false);
  useEffect(() => {
    if (readOnly || !snapshot) return;
    const connected = Boolean(snapshot.sync?.provider || snapshot.sync?.location);
    if (connected && !vaultSynced) return;
    const year = Number(today.slice(0, 4));
    const change = taxModelSwitch(snapshot, year);
    if (!change) return;
    const once = `${snapshot.settings.storageRoot}\u0000${year}`;
    if (taxModelTried.has(once)) return;
    taxModelTried.add(once);
    invoke("update_settings", { settings: change.patch }).then((next) => {
      takeSnapshot(next);
      notify(t("common.app.taxModelSwitched", { year: change.year, taxModel: t(`core-labels.taxCase.${change.taxModel}`) }),
        { level: "info", important: true });
    }, (failure) => notify(t("common.app.taxModelSwitchFailed", { year: change.year, error: errorText(failure) }), { level: "error" }));
  }, [snapshot, today, readOnly, vaultSynced, notify, takeSnapshot]);

  const togglePrivacy = useCallback(() => {
    setPrivacy((on) => {
      writePrivacy(!on);
      return !on;
    });
  }, []);

  const runAction = useCallback((action: string) => {
    if (action === "shortcuts") {
      setShortcutsOpen(true);
      return;
    }
    if (action === "privacy") {
      togglePrivacy();
      return;
    }
    if (action === "help") {
      void api.openHelp().catch((failure) => notify(errorText(failure), { level: "error" }));
      return;
    }
    if (anyModalOpen()) {
      notify(t("common.app.finishEditing"), { level: "info" });
      return;
    }
    if (readOnly && WRITE_ACTIONS.has(action)) {
      notify(t("common.app.readOnlyRefused"), { level: "info" });
      return;
    }
    const provided = shellActionHandler(action);
    switch (action) {
      case "capture":
        navigate("inbox");
        if (!busyCounter.busy) provided?.();
        return;
      case "import":
      case "statement":
      case "quote":
        if (!busyCounter.busy) {
          if (action === "quote" && !provided) navigate("quotes");
          provided?.();
        }
        return;
      case "invoice":
      case "accounting-package":
        provided?.();
        return;
      case "search": {
        const find = () => document.querySelector<HTMLInputElement>('.workspace [data-shortcut="search"]');
        if (!find()) navigate("inbox");
        window.setTimeout(() => {
          const field = find();
          field?.focus();
          field?.select?.();
        }, 0);
        return;
      }
      case "bank":
        if (modules.banking) navigate("bank");
        else {
          notify(t("common.app.moduleUnused", { name: t("common.nav.bank") }), {
            level: "info", target: { kind: "view", view: "settings", section: "general" },
          });
        }
        return;
      default:
        if (present.some((v) => v.key === action) || action === "support") navigate(action);
    }
  }, [busyCounter, modules.banking, navigate, notify, present, readOnly, togglePrivacy]);

  useEffect(() => installGlobalShortcuts(window, runAction), [runAction]);
  useEffect(() => registerShellAction("shortcuts", () => setShortcutsOpen(true)), []);

  useSubscription(() => listenForCapture(() => {
    pendingCaptures.current += 1;
  }));
  useEffect(() => {
    if (snapshot && pendingCaptures.current > 0) {
      pendingCaptures.current = 0;
      runAction("capture");
    }
  });
  useSubscription(() => listenForUpdateMenu(() => {
    if (anyModalOpen()) notify(t("common.app.finishEditing"), { level: "info" });
    else shellActionHandler("update")?.();
  }));
  useSubscription(() => listenForDocumentShareErrors((receiptId) => {
    notify(t("invoices.workflow.shareFailed"), {
      level: "error", target: receiptId ? { kind: "receipt", id: receiptId } : { kind: "view", view: "finance" },
    });
  }), (failure) => notify(t("invoices.workflow.shareErrorsUnavailable", { error: errorText(failure) }), { level: "error" }));

  // The drawer of narrow windows.
  useEffect(() => {
    if (!drawerOpen) return;
    const panel = drawer.current;
    (panel?.querySelector<HTMLElement>('[aria-current="page"]') ?? panel?.querySelector<HTMLElement>(".nav-item"))?.focus();
    const unregister = registerDialog({ close: () => setDrawerOpen(false), element: () => drawer.current });
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setDrawerOpen(false);
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      unregister();
      if (panel?.contains(document.activeElement)) menuTrigger.current?.focus();
    };
  }, [drawerOpen]);
  useEffect(() => {
    if (!narrow) setDrawerOpen(false);
  }, [narrow]);

  const openReceipt = useCallback(async (id: string) => {
    try {
      const context = await invoke("receipt_context", { id });
      const receipt = context.receipts.find((r) => r.id === id);
      if (!receipt) {
        notify(t("common.app.receiptGone"), { level: "error" });
        return;
      }
      receiptOpener()?.(receipt);
    } catch (failure) {
      notify(errorText(failure), { level: "error", target: { kind: "receipt", id } });
    }
  }, [notify]);

  const activate = useCallback((notice: NoticeEvent, target: NoticeTarget) => {
    if (editing && !(target.kind === "receipt" && target.id === editing.receiptId)) {
      const kept = belongsInHistory(notice) ? ` ${t("common.app.noticeKept")}` : "";
      notify(`${t("common.app.finishEditing")}${kept}`, { level: "info" });
      return;
    }
    notifications.markRead(notice.id);
    notifications.close();
    notifications.dismissToast();
    if (target.kind === "view") navigate(target.view, target.section ?? null);
    else if (target.kind === "receipt") void openReceipt(target.id);
    else shellActionHandler(target.kind)?.();
  }, [editing, navigate, notify, openReceipt]);

  const version = dataVersion(snapshot, counter);
  const value = useMemo<ShellValue | null>(() => snapshot && ({
    snapshot, dataVersion: version, today, currentYear: today.slice(0, 4), view, section, navigate, takeSnapshot, reload, apply,
    notify, busy: busyCounter, openReceipt, markVaultSynced: () => setVaultSynced(true), setTaskCount,
    deleteReceipt, setEditing,
  }), [snapshot, version, today, view, section, navigate, takeSnapshot, reload, apply, notify, busyCounter, openReceipt, setTaskCount,
    deleteReceipt]);

  const chooseFolder = desktop ? async () => {
    const folder = await api.chooseStorageRoot();
    if (folder === null) return;
    try {
      await api.locateWorkspace(folder);
    } catch (failure) {
      notify(t("common.app.folderOpenFailed", { error: errorText(failure) }), { level: "error" });
    }
    void start();
  } : null;

  if (!snapshot || !value) {
    return (
      <>
        {choice !== null && workspaceChoice ? workspaceChoice(choice, () => void start()) : (
          <LoadingScreen error={startError} busy={busy} onRetry={() => void start()} waiting={choice !== null}
                         onChooseFolder={chooseFolder && (() => void chooseFolder())} />
        )}
        <Toast centre={notifications} onActivate={activate} />
      </>
    );
  }

  const taskCount = privacy ? 0
    : (snapshot.sync?.conflicts ?? 0) + Object.values(taskCounts).reduce((sum, count) => sum + count, 0);
  const profile = snapshot.settings.invoiceProfile ?? null;
  const senderName = profile?.sender?.name ?? "";
  const fileCount = snapshot.storage?.fileCount ?? 0;
  const currentView = present.find((v) => v.key === view)!;
  const tabs = mobileTabs(present);
  const pending = snapshot.sync?.pendingEvents ?? 0;
  const vaultConnected = Boolean(snapshot.sync?.provider || snapshot.sync?.location);

  // While an editor is open the view underneath keeps its last rendering,
  // unless what it shows changed (data version, view, privacy, read-only).
  const viewContent = () => {
    const key = [Boolean(editing), version, view, section, privacy, readOnly].join("|");
    if (editing && frozenView.current?.key === key) return frozenView.current.node;
    const node = (views[view] ?? (() => <PlaceholderView view={currentView} />))();
    frozenView.current = { key, node };
    return node;
  };

  const sidebar = (
    <aside ref={drawer} className={drawerOpen ? "sidebar open" : "sidebar"} aria-label={t("common.nav.label")}>
      <button type="button" className="brand-button" aria-label={t("common.nav.toInbox")} onClick={() => navigate("inbox")}>
        <Brand /><span className="brand-name">Moraven</span>
      </button>
      <nav aria-label={t("common.nav.main")}>
        {groupedViews(present).map((group) => (
          <div key={group.group} className={`nav-group nav-group-${group.group}`}>
            {group.heading ? <h2 className="nav-heading">{t(group.heading)}</h2> : null}
            {group.views.map((entry) => (
              <NavButton key={entry.key} view={entry} current={entry.key === view} count={entry.key === "inbox" ? taskCount : 0}
                         onNavigate={(key) => navigate(key)} />
            ))}
          </div>
        ))}
      </nav>
      <div className="workspace-block">
        {initials(senderName) ? <span className="workspace-initials" aria-hidden="true">{initials(senderName)}</span> : null}
        <div>
          <p className="workspace-name">{senderName}</p>
          <p className="workspace-size">
            {privacy ? <span aria-label={t("common.privacy.hidden")}>••••••</span>
              : t("common.workspace.documents", { count: fileCount, size: formatSize(snapshot.storage?.fileBytes ?? 0) })}
          </p>
        </div>
      </div>
    </aside>
  );

  return (
    <ShellContext.Provider value={value}>
      <PrivacyContext.Provider value={privacy}>
        <ReadOnlyContext.Provider value={readOnly}>
          <ModulesContext.Provider value={modules}>
            <Host>
            <div className={narrow ? "app-shell narrow" : "app-shell"}>
              {sidebar}
              {narrow && drawerOpen ? (
                <button type="button" className="drawer-backdrop" aria-label={t("common.nav.closeMenu")} onClick={() => setDrawerOpen(false)} />
              ) : null}
              <div className="workspace">
                <header className="topbar">
                  {narrow ? (
                    <button ref={menuTrigger} type="button" className="icon-button form-control menu-trigger" aria-label={t("common.nav.menu")}
                            aria-expanded={drawerOpen} onClick={() => setDrawerOpen((open) => !open)}><Icon name="menu" /></button>
                  ) : null}
                  <div className="topbar-spacer" />
                  <NotificationBell centre={notifications} />
                  <button type="button" className={privacy ? "icon-button form-control privacy-toggle on" : "icon-button form-control privacy-toggle"}
                          aria-label={t("common.privacy.mode")} aria-pressed={privacy}
                          title={`${privacy ? t("common.privacy.turnOff") : t("common.privacy.turnOn")} (${shortcutLabel("privacy")})`}
                          aria-keyshortcuts={shortcutAria("privacy")} data-shortcut="privacy" onClick={togglePrivacy}>
                    <Icon name={privacy ? "eyeOff" : "eye"} />
                  </button>
                  <button type="button" className="icon-button form-control settings-trigger" aria-label={t("common.nav.settings")}
                          title={t("common.nav.settings")} onClick={() => navigate("settings")}><Icon name="gear" /></button>
                </header>
                <NotificationHistory centre={notifications} onActivate={activate} />
                {readOnly ? (
                  <Banner tone="attention" label={t("common.access.updateRequired")} title={t("common.access.updateRequired")}
                          text={<>{t("common.access.vaultUpdate")} {vaultConnected && pending > 0
                            ? (pending === 1 ? t("common.access.pendingOne") : t("common.access.pending", { count: pending })) : null}</>}
                          actions={(
                            <>
                              {vaultConnected && pending > 0 ? <Button onClick={() => void api.exportBackup()}>{t("common.access.exportBackup")}</Button> : null}
                              <Button variant="primary" onClick={() => (onUpdateNow ?? (() => navigate("settings", "general")))()}>
                                {t("common.access.updateNow")}
                              </Button>
                            </>
                          )} />
                ) : null}
                {!readOnly && vaultUpdatePending ? (
                  <Banner tone="attention" label={t("common.access.syncPaused")} title={t("common.access.syncPaused")}
                          text={t("common.access.vaultUpdatePending")} />
                ) : null}
                <main className={`view view-${view}`}>{viewContent()}</main>
              </div>
              {narrow ? (
                <nav className="mobile-nav" aria-label={t("common.nav.mobile")}>
                  {tabs.left.map((key) => (
                    <NavButton key={key} view={present.find((v) => v.key === key)!} current={key === view} short
                               count={key === "inbox" ? taskCount : 0} onNavigate={(k) => navigate(k)} />
                  ))}
                  {!readOnly ? (
                    <button type="button" className="capture-button" aria-label={t("common.nav.capture")} onClick={() => runAction("capture")}><Icon name="plus" size={24} /></button>
                  ) : null}
                  {tabs.right.map((key) => (
                    <NavButton key={key} view={present.find((v) => v.key === key)!} current={key === view} short
                               count={key === "inbox" ? taskCount : 0} onNavigate={(k) => navigate(k)} />
                  ))}
                </nav>
              ) : null}
            </div>
            {overlay?.()}
            {shortcutsOpen ? <ShortcutsDialog onClose={() => setShortcutsOpen(false)} /> : null}
            {deleting ? (
              <ConfirmDialog title={t("common.app.deleteReceiptTitle")} destructive busy={deleteBusy}
                             description={receiptName(deleting.receipt)
                               ? t("common.app.deleteReceiptText", { name: receiptName(deleting.receipt) })
                               : t("common.app.deleteReceiptUnnamedText")}
                             confirmLabel={t("common.app.deleteReceiptConfirm")}
                             onCancel={() => {
                               deleting.done(false);
                               setDeleting(null);
                             }}
                             onConfirm={async () => {
                               const { receipt, done } = deleting;
                               setDeleteBusy(true);
                               try {
                                 await invoke("delete_receipt", { id: receipt.id, expectedEventId: receipt.versionEventId ?? null });
                                 setDeleting(null);
                                 done(true);
                                 await reload();
                               } catch (failure) {
                                 setDeleting(null);
                                 done(false);
                                 notify(errorText(failure), { level: "error", target: { kind: "receipt", id: receipt.id } });
                               } finally {
                                 setDeleteBusy(false);
                               }
                             }} />
            ) : null}
            <Toast centre={notifications} onActivate={activate} />
            </Host>
          </ModulesContext.Provider>
        </ReadOnlyContext.Provider>
      </PrivacyContext.Provider>
    </ShellContext.Provider>
  );
}
