// Settings › storage: the workspace location, the filing structure and the
// vault of this workspace.

import { useState } from "react";
import type { VaultSyncResult } from "../../client/commands";
import { api } from "../../client/api";
import { errorText } from "../../client/invoke";
import { syncStatus, syncTargetKey } from "../../client/events";
import { t } from "../../i18n";
import { formatDateTime } from "../../format/display";
import { Button, Callout, Select } from "../../components/Forms";
import { useId, useStore } from "../../components/hooks";
import { useReadOnly, useShell } from "../../shell/context";
import { Card, Row, useSettingsUpdate } from "./parts";
import { takeSyncResult, syncFailed } from "../sync/syncResults";

const HIERARCHIES = [
  ["year-month-category", "settings.storage.yearMonthCategory", "Belege/Ausgaben/2026/08/Software/"],
  ["year-category", "settings.storage.yearCategory", "Belege/Ausgaben/2026/Software/"],
  ["category-year", "settings.storage.categoryYear", "Belege/Ausgaben/Software/2026/"],
] as const;

function VaultCard() {
  const shell = useShell();
  const readOnly = useReadOnly();
  const busy = useStore(shell.busy.subscribe, shell.busy.snapshot);
  const [pending, setPending] = useState<string | null>(null);
  const sync = shell.snapshot.sync ?? {};
  const key = syncTargetKey(sync);
  const state = useStore((listener) => syncStatus.subscribe(listener), () => syncStatus.get(key));
  const count = useStore((listener) => syncStatus.subscribe(listener), () => syncStatus.count(key));
  const connected = Boolean(sync.provider || sync.location);
  const firstSync = connected && !readOnly && !sync.lastSyncAt && state !== "error";
  const disabled = busy || readOnly;

  const run = async (label: string, work: () => Promise<void>, failureKey: string) => {
    setPending(label);
    shell.busy.set(true);
    try {
      await work();
    } catch (failure) {
      await syncFailed(shell);
      shell.notify(t(failureKey, { error: errorText(failure) }), { level: "error", target: { kind: "view", view: "settings", section: "storage" } });
    } finally {
      shell.busy.set(false);
      setPending(null);
    }
  };

  const connectFolder = (create: boolean) => run(t("settings.cloud.connectingVault"), async () => {
    const result = await api.connectSyncVault("folder", create);
    if (!result) return;
    takeSyncResult(shell, result);
    shell.notify(create ? (result.importedEvents > 0 ? t("settings.cloud.imported") : t("settings.cloud.vaultCreated"))
      : `${t("settings.cloud.vaultConnected")} ${t("settings.cloud.firstSyncInBackground")}`, { level: "success" });
  }, "settings.cloud.vaultConnectFailed");

  const [read, total] = count.split("/");
  return (
    <Card title={t("settings.vault.title")} description={t("settings.vault.description")}>
      {pending ? <p className="pending-label" role="status"><span className="spinner" aria-hidden="true" /> {pending}</p> : null}
      {connected ? (
        <>
          <Row label={sync.provider ? String(sync.provider) : t("settings.vault.folderVault")}
               description={<span className="workspace-path" title={sync.location ?? ""}>{sync.location ?? t("settings.vault.providerStorage")}</span>} />
          <dl className="facts">
            <dt>{t("settings.vault.autoSync")}</dt>
            <dd>{firstSync ? t("settings.vault.firstSync") : sync.lastSyncAt ? formatDateTime(sync.lastSyncAt) : t("settings.vault.neverSynced")}</dd>
            <dt>{t("settings.vault.localChanges")}</dt>
            <dd>{readOnly ? t("settings.vault.paused") : (sync.pendingEvents ?? 0) > 0
              ? t("settings.vault.pending", { count: sync.pendingEvents ?? 0 }) : t("settings.vault.live")}</dd>
            {sync.vaultId ? <><dt>{t("settings.vault.id")}</dt><dd>{sync.vaultId.slice(0, 8)}</dd></> : null}
            <dt>{t("settings.vault.conflicts")}</dt>
            <dd>{(sync.conflicts ?? 0) > 0 ? t("settings.vault.openConflicts", { count: sync.conflicts ?? 0 }) : t("settings.vault.noConflicts")}</dd>
          </dl>
          {firstSync ? (
            <div className="first-sync" role="status">
              {total ? <progress value={Number(read)} max={Number(total)} aria-label={t("settings.vault.firstSyncProgress")} /> : null}
              <p>{total ? t("settings.vault.firstSyncRead", { read: read ?? "0", total }) : t("settings.vault.firstSyncSearching")}</p>
              <p>{t("settings.vault.firstSyncUsable")}</p>
            </div>
          ) : null}
          <div className="card-actions">
            <Button variant="primary" disabled={disabled || firstSync} onClick={() => void run(t("settings.cloud.syncing"), async () => {
              const result = await api.syncActiveVault(sync, true) as VaultSyncResult;
              takeSyncResult(shell, result);
              shell.notify(result.importedEvents > 0 ? t("settings.cloud.imported") : t("settings.cloud.syncDone"), { level: "success" });
            }, "settings.cloud.syncFailed")}>{t("settings.vault.syncNow")}</Button>
            <Button disabled={busy || firstSync} aria-label={t("settings.vault.disconnectLabel")}
                    onClick={() => void run(t("settings.cloud.disconnectingVault"), async () => {
                      shell.takeSnapshot(await api.disconnectSyncVault());
                      shell.notify(t("settings.cloud.disconnectedHere", { name: t("settings.vault.folderVault") }), { level: "success" });
                    }, "settings.cloud.disconnectFailed")}>{t("settings.vault.disconnect")}</Button>
          </div>
        </>
      ) : (
        <>
          <p>{t("settings.vault.localByDefault")}</p>
          <p className="field-hint">{t("settings.vault.localByDefaultDetail")}</p>
          <Row label={t("settings.vault.folderVault")} description={t("settings.vault.folderVaultAvailable")}>
            <Button variant="primary" disabled={disabled} onClick={() => void connectFolder(false)}>{t("settings.vault.chooseFolder")}</Button>
            <Button disabled={disabled} onClick={() => void connectFolder(true)}>{t("settings.vault.newFolderVault")}</Button>
          </Row>
        </>
      )}
      <p className="field-hint">{t("settings.vault.note")}</p>
    </Card>
  );
}

export function StorageSection({ desktop }: { desktop: boolean }) {
  const shell = useShell();
  const readOnly = useReadOnly();
  const update = useSettingsUpdate();
  const hierarchyId = useId("hierarchy");
  const settings = shell.snapshot.settings;
  const hierarchy = settings.hierarchy ?? "year-month-category";
  const example = HIERARCHIES.find(([value]) => value === hierarchy)?.[2] ?? HIERARCHIES[0][2];

  const move = async () => {
    const previous = settings.storageRoot;
    const folder = await api.chooseStorageRoot(previous);
    if (folder === null) return;
    shell.busy.set(true);
    shell.notify(t("settings.storage.copying"), { level: "info", transient: true });
    try {
      const moved = await api.setStorageRoot(folder);
      shell.takeSnapshot(moved.snapshot);
      if (moved.snapshot.settings.storageRoot === previous) shell.notify(t("settings.storage.alreadyThere"), { level: "info" });
      else shell.notify(t(moved.backupsLeft ? "settings.storage.movedBackupsLeft" : "settings.storage.moved", { previous }), { level: "success" });
    } catch (failure) {
      shell.notify(t("settings.storage.connectFailed", { error: errorText(failure) }), { level: "error" });
    } finally {
      shell.busy.set(false);
    }
  };

  return (
    <>
      <Card title={t("settings.storage.title")} description={t("settings.storage.description")}>
        <Row label={t("settings.storage.location")}
             description={(
               <>
                 <p className="workspace-path" title={settings.storageRoot}>{settings.storageRoot}</p>
                 <p>{settings.storageKind === "custom" ? t("settings.storage.custom") : t("settings.storage.default")}</p>
               </>
             )}>
          {desktop ? <Button disabled={readOnly} onClick={() => void move()}>{t("settings.storage.change")}</Button> : null}
        </Row>
        {shell.snapshot.storage?.cloudSynced ? (
          <Callout tone="warning" role="alert" title={t("settings.storage.cloudSynced")}>
            <p>{t("settings.storage.cloudSyncedDescription")}</p>
          </Callout>
        ) : null}
        <Row label={t("settings.storage.hierarchy")} labelFor={hierarchyId}
             description={(
               <>
                 <p>{t("settings.storage.hierarchyDescription")}</p>
                 <p className="field-hint">{t("settings.storage.example")} <code>{example}<strong>2026-08-21_Notion-Labs_INV-582104_9-50-EUR.pdf</strong></code></p>
               </>
             )}>
          <Select id={hierarchyId} value={hierarchy} disabled={readOnly} onChange={(event) => void update({ hierarchy: event.target.value })}>
            {HIERARCHIES.map(([value, label]) => <option key={value} value={value}>{t(label)}</option>)}
          </Select>
        </Row>
      </Card>
      <VaultCard />
    </>
  );
}
