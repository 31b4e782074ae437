// Settings › data: what the workspace holds, backup and restore, the CSV
// export, the trash with its retention, and the diagnosis report.

import { useState } from "react";
import { api } from "../../client/api";
import { errorText } from "../../client/invoke";
import { t } from "../../i18n";
import { formatDate, formatSize } from "../../format/display";
import { ConfirmDialog, DialogFrame } from "../../components/Dialog";
import { Button, Callout, Select, Textarea } from "../../components/Forms";
import { useId, useStore } from "../../components/hooks";
import { areaNotifier, shellActionHandler, usePrivacy, useReadOnly, useShell } from "../../shell/context";
import { Card, Row, useSettingsUpdate } from "../settings/parts";
import { noteBackup } from "../onboarding/firstStart";
import { RestoreDialog, chooseBackup, type RestoreSelection } from "./RestoreDialog";
import { OriginalPreview } from "../receipts/Preview";
import { isImage, isMail, isPdf } from "../receipts/model";
import { LivePreview } from "../sales/Composer";
import type { InvoiceData } from "../../documents/model";

export const RETENTION_DAYS = [7, 14, 30, 60, 90, 180, 365] as const;
const DAY_MS = 86_400_000;

export interface TrashEntry {
  receipt: { id: string; versionEventId?: string | null; vendor?: string | null; invoiceNumber?: string | null;
    originalPath?: string | null; mimeType?: string | null; originalFileName?: string | null; invoiceData?: unknown };
  deletedAt: string;
  expiresAt: string;
  retained?: boolean;
}

/** The entries a shorter retention would remove at once. */
export function shortenedAway(entries: TrashEntry[], days: number, now: number): number {
  return entries.filter((entry) => !entry.retained && Date.parse(entry.deletedAt) + days * DAY_MS <= now).length;
}

function trashName(entry: TrashEntry): string {
  return entry.receipt.vendor?.trim() || entry.receipt.invoiceNumber?.trim() || t("settings.trash.unnamed");
}

/** A trashed receipt's original as the editor shows it, a stored mail as rendered, an invoice without original as its document, anything else by its file name. */
function TrashPreview({ entry, onClose }: { entry: TrashEntry; onClose: () => void }) {
  const { originalPath, mimeType, originalFileName } = entry.receipt;
  const viewable = Boolean(originalPath) && (isPdf(mimeType) || isImage(mimeType) || isMail(mimeType));
  const invoice = !originalPath && entry.receipt.invoiceData && typeof entry.receipt.invoiceData === "object" ? entry.receipt.invoiceData as InvoiceData : null;
  return (
    <DialogFrame eyebrow={t("settings.trash.title")} title={trashName(entry)} portal closeLabel={t("settings.trash.closePreview")}
                 onClose={onClose} className="trash-preview">
      {viewable ? (
        <OriginalPreview path={originalPath!} mimeType={mimeType!} name={originalFileName ?? ""} version={entry.receipt.versionEventId}
                         mail={isMail(mimeType)} missing={<p className="preview-missing">{t("settings.trash.originalGone")}</p>} />
      ) : invoice ? <LivePreview document={invoice} /> : (
        <div className="document-placeholder">
          <strong>{originalFileName || trashName(entry)}</strong>
          <p>{t("receipts.editor.originalStored")}</p>
        </div>
      )}
    </DialogFrame>
  );
}

function TrashDialog({ entries, onClose }: { entries: TrashEntry[]; onClose: () => void }) {
  const shell = useShell();
  const readOnly = useReadOnly();
  const [busy, setBusy] = useState(false);
  const [previewed, setPreviewed] = useState<TrashEntry | null>(null);
  const notify = areaNotifier(shell.notify, "data");
  return (
    <DialogFrame eyebrow={t("settings.restore")} title={`${t("settings.trash.title")} · ${entries.length}`} portal busy={busy}
                 covered={previewed !== null} closeLabel={t("settings.trash.close")} onClose={onClose}>
      {previewed ? <TrashPreview entry={previewed} onClose={() => setPreviewed(null)} /> : null}
      {entries.length === 0 ? <p>{t("settings.trash.empty")}</p> : (
        <ul className="trash-list">
          {entries.map((entry) => (
            <li key={entry.receipt.id} className="settings-row">
              <div className="row-text">
                <p className="row-label">{trashName(entry)}</p>
                <p className="row-description">
                  {entry.receipt.invoiceNumber ? `${entry.receipt.invoiceNumber} · ` : ""}
                  {entry.retained ? t("settings.trash.retainedUntil", { date: formatDate(entry.expiresAt) })
                    : t("settings.trash.finalOn", { date: formatDate(entry.expiresAt) })}
                </p>
              </div>
              <div className="row-actions">
                {entry.receipt.originalPath || entry.receipt.invoiceData ? (
                  <Button variant="quiet" onClick={() => setPreviewed(entry)}>{t("settings.trash.preview")}</Button>
                ) : null}
                <Button disabled={busy || readOnly} onClick={async () => {
                  setBusy(true);
                  try {
                    shell.takeSnapshot(await api.restoreReceipt(entry.receipt.id, entry.receipt.versionEventId ?? null));
                    shellActionHandler("sync")?.();
                    notify(t("settings.trash.restored"), { level: "success" });
                  } catch (failure) {
                    notify(t("settings.trash.restoreFailed", { error: errorText(failure) }), { level: "error" });
                  } finally {
                    setBusy(false);
                  }
                }}>{t("settings.restore")}</Button>
              </div>
            </li>
          ))}
        </ul>
      )}
    </DialogFrame>
  );
}

function ReportDialog({ report, onClose }: { report: unknown; onClose: () => void }) {
  const shell = useShell();
  const [busy, setBusy] = useState(false);
  const id = useId("report");
  const notify = areaNotifier(shell.notify, "data");
  return (
    <DialogFrame eyebrow={t("settings.report.eyebrow")} title={t("settings.report.title")} portal busy={busy} onClose={onClose}
                 footer={(
                   <>
                     <Button disabled={busy} onClick={onClose}>{t("settings.cancel")}</Button>
                     <Button variant="primary" disabled={busy} onClick={async () => {
                       setBusy(true);
                       try {
                         const saved = await api.exportSupportReport(report);
                         if (saved) {
                           notify(t("settings.report.saved"), { level: "success" });
                           onClose();
                         }
                       } catch (failure) {
                         notify(t("settings.report.saveFailed", { error: errorText(failure) }), { level: "error" });
                       } finally {
                         setBusy(false);
                       }
                     }}>{t("settings.report.save")}</Button>
                   </>
                 )}>
      <Callout tone="info"><p>{t("settings.report.contents")}</p></Callout>
      <label htmlFor={id} className="visually-hidden">{t("settings.report.preview")}</label>
      <Textarea id={id} readOnly rows={18} spellCheck={false} className="report-preview" value={JSON.stringify(report, null, 2)} />
    </DialogFrame>
  );
}

export function DataSection() {
  const shell = useShell();
  const readOnly = useReadOnly();
  const privacy = usePrivacy();
  const busy = useStore(shell.busy.subscribe, shell.busy.snapshot);
  const update = useSettingsUpdate();
  const retentionId = useId("retention");
  const notify = areaNotifier(shell.notify, "data");
  const [restoring, setRestoring] = useState<RestoreSelection | null>(null);
  const [trashOpen, setTrashOpen] = useState(false);
  const [report, setReport] = useState<unknown>(null);
  const [shortening, setShortening] = useState<{ days: number; count: number } | null>(null);
  const { snapshot } = shell;
  const trash = (Array.isArray(snapshot.trash) ? snapshot.trash : []) as TrashEntry[];
  const writable = snapshot.storage?.writable !== false;
  const mask = (text: string | number) => (privacy ? "••••••" : String(text));
  const retention = snapshot.settings.trashRetentionDays ?? 30;

  const run = async (work: () => Promise<void>) => {
    shell.busy.set(true);
    try {
      await work();
    } finally {
      shell.busy.set(false);
    }
  };

  const backup = () => run(async () => {
    try {
      const saved = await api.exportBackup();
      if (!saved) return;
      noteBackup(snapshot.settings.storageRoot);
      notify(t("settings.backup.saved"), { level: "success" });
    } catch (failure) {
      notify(t("settings.backup.failed", { error: errorText(failure) }), { level: "error" });
    }
  });

  const chooseRestore = () => run(async () => {
    try {
      const chosen = await chooseBackup();
      if (chosen) setRestoring(chosen);
    } catch (failure) {
      notify(t("settings.backup.checkFailed", { error: errorText(failure) }), { level: "error" });
    }
  });

  const exportCsv = () => run(async () => {
    try {
      if (await api.exportCsv()) notify(t("settings.exports.csvSaved"), { level: "success" });
    } catch (failure) {
      notify(t("settings.exports.csvFailed", { error: errorText(failure) }), { level: "error" });
    }
  });

  const createReport = () => run(async () => {
    try {
      setReport(await api.supportReport());
    } catch (failure) {
      notify(t("settings.report.createFailed", { error: errorText(failure) }), { level: "error" });
    }
  });

  return (
    <>
      <Card title={t("settings.data.title")} description={t("settings.data.description")}>
        <dl className="facts">
          <dt>{t("settings.data.activeReceipts")}</dt><dd>{mask(snapshot.receiptCount ?? 0)}</dd>
          {(snapshot.draftCount ?? 0) > 0 ? <><dt>{t("settings.data.drafts")}</dt><dd>{mask(snapshot.draftCount ?? 0)}</dd></> : null}
          <dt>{t("settings.data.originals")}</dt>
          <dd>{privacy ? "••••••" : t("common.workspace.documents", {
            count: snapshot.storage?.fileCount ?? 0, size: formatSize(snapshot.storage?.fileBytes ?? 0),
          })}</dd>
          <dt>{t("settings.data.writeTest")}</dt><dd>{writable ? t("settings.data.ready") : t("settings.data.check")}</dd>
        </dl>
        <p>{t("settings.data.note")}</p>
        <p className="field-hint">{t("common.localProcessing")}</p>
      </Card>
      <Card title={t("settings.backup.title")} description={t("settings.backup.description")}>
        <Row label={t("settings.backup.create")}>
          <Button variant="primary" disabled={busy} onClick={() => void backup()}>{t("settings.backup.create")}</Button>
        </Row>
        <Row label={t("settings.backup.restoreLabel")}>
          <Button disabled={busy || readOnly} onClick={() => void chooseRestore()}>{t("settings.restore")}</Button>
        </Row>
        <Row label={t("settings.backup.csvExport")}>
          <Button disabled={busy} onClick={() => void exportCsv()}>{t("settings.backup.exportCsv")}</Button>
        </Row>
      </Card>
      <Card title={t("settings.trash.title")} description={t("settings.trash.description")}>
        <Row label={t("settings.trash.deleted")} description={trash.length > 0 ? t("settings.trash.restorable") : t("settings.trash.empty")}>
          <Button onClick={() => setTrashOpen(true)}>
            {trash.length > 0 ? `${t("settings.trash.open")} · ${trash.length}` : t("settings.trash.open")}
          </Button>
        </Row>
        <Row label={t("settings.trash.retention")} description={t("settings.trash.retentionDescription")} labelFor={retentionId}>
          <Select id={retentionId} value={String(retention)} disabled={readOnly} onChange={(event) => {
            const days = Number(event.target.value);
            const count = shortenedAway(trash, days, Date.now());
            if (count > 0) setShortening({ days, count });
            else void update({ trashRetentionDays: days });
          }}>
            {RETENTION_DAYS.map((days) => <option key={days} value={days}>{t("common.days", { count: days })}</option>)}
          </Select>
        </Row>
      </Card>
      <Card title={t("settings.diagnosis.title")} description={t("settings.diagnosis.description")}>
        <Row label={t("settings.diagnosis.report")} description={t("settings.diagnosis.reportDescription")}>
          <Button disabled={busy} onClick={() => void createReport()}>{t("settings.diagnosis.create")}</Button>
        </Row>
      </Card>
      {restoring ? (
        <RestoreDialog selection={restoring} startup={false} desktop={false} onClose={() => setRestoring(null)}
                       onRestored={(outcome) => {
                         shell.takeSnapshot(outcome.snapshot);
                         shell.setEditing(false);
                         setRestoring(null);
                         notify(outcome.safetyBackupPath ? t("settings.restore.doneWithSafety", { path: outcome.safetyBackupPath })
                           : t("settings.restore.done"), { level: "success" });
                       }} />
      ) : null}
      {trashOpen ? <TrashDialog entries={trash} onClose={() => setTrashOpen(false)} /> : null}
      {report !== null ? <ReportDialog report={report} onClose={() => setReport(null)} /> : null}
      {shortening ? (
        <ConfirmDialog title={t("settings.trash.shortenTitle")} destructive
                       description={t("settings.trash.shortenDescription", { count: shortening.count })}
                       confirmLabel={t("settings.trash.shortenConfirm")}
                       onCancel={() => setShortening(null)}
                       onConfirm={() => {
                         const days = shortening.days;
                         setShortening(null);
                         void update({ trashRetentionDays: days });
                       }} />
      ) : null}
    </>
  );
}
