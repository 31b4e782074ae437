// Choosing a backup and the dialog that shows what restoring it does.

import { useState } from "react";
import type { WorkspaceSnapshot } from "../../client/commands";
import { api } from "../../client/api";
import { errorText } from "../../client/invoke";
import { t } from "../../i18n";
import { formatDateTime, formatSize } from "../../format/display";
import { DialogFrame } from "../../components/Dialog";
import { Button } from "../../components/Forms";

export interface BackupPreview {
  createdAt?: string;
  formatVersion?: number | string;
  receiptCount?: number;
  originalCount?: number;
  originalBytes?: number;
  currentReceiptCount?: number;
  currentOriginalCount?: number;
  newWorkspace?: string | null;
  missingOriginals?: string[];
  missingInBackup?: string[];
}

export interface RestoreSelection {
  path: string;
  preview: BackupPreview;
  target?: string | null;
}

export interface RestoreOutcome {
  snapshot: WorkspaceSnapshot;
  safetyBackupPath?: string | null;
}

/** Opens the file dialog and inspects the chosen backup; null when cancelled. */
export async function chooseBackup(): Promise<RestoreSelection | null> {
  const chosen = await api.chooseBackupToRestore();
  return chosen ? { path: chosen.path, preview: chosen.preview as BackupPreview } : null;
}

export function RestoreDialog({ selection, startup, desktop, onClose, onRestored }: {
  selection: RestoreSelection; startup: boolean; desktop: boolean; onClose: () => void;
  onRestored: (outcome: RestoreOutcome) => void;
}) {
  const [target, setTarget] = useState<string | null>(selection.target ?? null);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const preview = selection.preview;
  const missing = preview.missingOriginals ?? [];
  const lacking = preview.missingInBackup ?? [];
  const anyMissing = missing.length > 0 || lacking.length > 0;
  const currentReceipts = preview.currentReceiptCount ?? 0;
  const currentOriginals = preview.currentOriginalCount ?? 0;
  const newWorkspace = target ?? preview.newWorkspace ?? null;

  const restore = async () => {
    setBusy(true);
    setFailure(null);
    try {
      const outcome = await api.restoreBackup({ path: selection.path, missingOriginalsAccepted: anyMissing, target }) as unknown as RestoreOutcome;
      onRestored(outcome);
    } catch (error) {
      setFailure(t("settings.restore.failed", { error: errorText(error) }));
      setBusy(false);
    }
  };

  return (
    <DialogFrame eyebrow={t("settings.restore.checked")} title={t("settings.restore.title")} busy={busy} portal onClose={onClose}
                 footer={(
                   <>
                     {startup && desktop && newWorkspace ? (
                       <Button disabled={busy} onClick={async () => {
                         try {
                           const folder = await api.chooseStorageRoot(target ?? preview.newWorkspace ?? undefined);
                           if (folder) setTarget(folder);
                         } catch (error) {
                           setFailure(t("settings.restore.chooseFolderFailed", { error: errorText(error) }));
                         }
                       }}>{t("settings.restore.otherFolder")}</Button>
                     ) : null}
                     <Button disabled={busy} onClick={onClose}>{t("settings.cancel")}</Button>
                     <Button variant="primary" disabled={busy} data-autofocus onClick={() => void restore()}>
                       {busy ? <span className="spinner" aria-hidden="true" /> : null}
                       {anyMissing ? t("settings.restore.anyway") : t("settings.restore.now")}
                     </Button>
                   </>
                 )}>
      <p>{t("settings.restore.readable", { date: formatDateTime(preview.createdAt ?? null), version: String(preview.formatVersion ?? "") })}</p>
      <dl className="facts">
        <dt>{t("settings.restore.receipts")}</dt><dd>{preview.receiptCount ?? 0}</dd>
        <dt>{t("settings.restore.originals")}</dt><dd>{preview.originalCount ?? 0}</dd>
        <dt>{t("settings.restore.size")}</dt><dd>{formatSize(preview.originalBytes ?? 0)}</dd>
      </dl>
      <p>
        {newWorkspace ? t("settings.restore.newWorkspace", { folder: newWorkspace })
          : currentReceipts > 0 || currentOriginals > 0 ? t("settings.restore.replaces", {
            receipts: t("settings.receiptsDative", { count: currentReceipts }),
            originals: t("settings.originalFiles", { count: currentOriginals }),
          }) : t("settings.restore.empty")}
      </p>
      {missing.length > 0 ? (
        <div className="callout callout-warning">
          <p>{t("settings.restore.missingOriginals", { list: missing.join(", ") })}</p>
          <p>{t("settings.restore.safetyBackupNote")}</p>
        </div>
      ) : null}
      {lacking.length > 0 ? (
        <div className="callout callout-warning">
          <p>{t("settings.restore.lackingOriginals", { list: lacking.join(", ") })}</p>
          <p>{t("settings.restore.withoutOriginal")}</p>
        </div>
      ) : null}
      <p className="field-hint">{t("settings.restore.syncNote")}</p>
      {failure ? <p role="alert" className="field-error">{failure}</p> : null}
    </DialogFrame>
  );
}
