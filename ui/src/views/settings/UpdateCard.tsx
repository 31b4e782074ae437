// The update card (settings › general and the update dialogs), the update
// dialog and the dialog shown while the workspace needs a newer version.

import { useState } from "react";
import { api, siteSettings, websitePageUrl } from "../../client/api";
import { currentLanguage, t } from "../../i18n";
import { DialogFrame } from "../../components/Dialog";
import { Button } from "../../components/Forms";
import { useStore } from "../../components/hooks";
import { channelLabel, checksFeed, matchesNotes, releaseNotes, storeChannel, updates, type AvailableUpdate } from "./updates";

function Notes({ update }: { update: AvailableUpdate }) {
  if (currentLanguage() !== "de") return null;
  const notes = releaseNotes(update.notes, 4);
  return (
    <div className="update-notes">
      {notes.summary ? <p>{notes.summary}</p> : null}
      {notes.items.length > 0 ? <ul className="compact-list">{notes.items.map((item) => <li key={item}>{item}</li>)}</ul> : null}
      {notes.more ? (
        <a href={websitePageUrl("changelog")} onClick={(event) => {
          event.preventDefault();
          void api.openChangelog();
        }}>{t("whatsNew.allChanges")}</a>
      ) : null}
    </div>
  );
}

export function UpdateCard({ onWhatsNew }: { onWhatsNew?: () => void }) {
  const state = useStore(updates.subscribe, updates.snapshot);
  const [prepared, setPrepared] = useState(false);
  const { status, available, busy, installing, checked, error } = state;
  const channel = status?.channel;
  const configured = Boolean(status?.configured);
  const store = channelLabel(channel, siteSettings.website.replace(/^https?:\/\//, ""));
  const fromStore = storeChannel(status);
  return (
    <section className="settings-card update-card">
      <h2>{t("settings.updates.title")}</h2>
      <p className="card-description">{t("settings.updates.description")}</p>
      {error ? <p role="alert" className="field-error">{error}</p> : null}
      <div className="settings-row">
        <div>
          <p className="row-label">{t("settings.updates.installed")}</p>
          <p className="row-description">{status ? `Moraven ${String(status.version ?? "")} · ${store}` : t("settings.updates.detecting")}</p>
        </div>
        <div className="row-actions">
          {onWhatsNew && matchesNotes(status?.version) ? <Button onClick={onWhatsNew}>{t("whatsNew.open")}</Button> : null}
          {checksFeed(status) ? (
            <Button disabled={busy} onClick={() => void updates.check()}>{busy ? t("settings.updates.wait") : t("settings.updates.check")}</Button>
          ) : null}
          {fromStore ? <Button variant="primary" onClick={() => void updates.openStore()}>{t("settings.updates.openStore", { store })}</Button> : null}
        </div>
      </div>
      {status && !configured ? <p className="field-hint">{t("settings.updates.notConfigured")}</p> : null}
      {configured && channel === "package" ? <p className="field-hint">{t("settings.updates.package")}</p> : null}
      {fromStore ? <p className="field-hint">{channel === "download" ? t("settings.updates.download") : t("settings.updates.storeOnly")}</p> : null}
      {checksFeed(status) && checked && !available ? <p className="field-hint">{t("settings.updates.upToDate")}</p> : null}
      {available && channel !== "website" ? (
        <><p>{t("settings.updates.inAppStore", { version: available.version })}</p><Notes update={available} /></>
      ) : null}
      {available && channel === "website" ? (
        <>
          <p>{t("settings.updates.available", { version: available.version })}</p>
          <Notes update={available} />
          {!prepared ? <Button variant="primary" disabled={busy} onClick={() => setPrepared(true)}>{t("settings.updates.prepare")}</Button> : (
            <div className="update-install">
              <p>{t("settings.updates.restartNote")}</p>
              <Button variant="primary" disabled={busy} onClick={() => void updates.install()}>
                {installing ? t("settings.updates.installing") : t("settings.updates.install")}
              </Button>
              <Button disabled={busy} onClick={() => setPrepared(false)}>{t("settings.cancel")}</Button>
            </div>
          )}
        </>
      ) : null}
    </section>
  );
}

export function UpdateDialog({ onClose }: { onClose: () => void }) {
  return (
    <DialogFrame title={t("settings.updates.dialogTitle")} blocking portal onClose={onClose}
                 footer={<Button onClick={onClose}>{t("settings.close")}</Button>}>
      <UpdateCard />
    </DialogFrame>
  );
}

/** Blocking; only the vault case can be left, and then the shell goes on read-only. */
export function UpdateRequiredDialog({ vault, onReadOnly }: { vault: boolean; onReadOnly: () => void }) {
  const { installing } = useStore(updates.subscribe, updates.snapshot);
  return (
    <DialogFrame title={installing ? t("settings.updates.updating") : t("settings.updates.required")} blocking portal alert
                 dismissible={false} onClose={() => {}}
                 footer={vault && !installing ? <Button onClick={onReadOnly}>{t("settings.updates.readOnly")}</Button> : undefined}>
      <p>{installing ? t("settings.updates.loading") : vault ? t("settings.updates.vaultNewer") : t("settings.updates.workspaceNewer")}</p>
      <UpdateCard />
    </DialogFrame>
  );
}
