// Hints the user chose to hide: keys in the accounting profile's
// `hiddenHints`, saved through the shell's profile update.

import { useState } from "react";
import { ConfirmDialog } from "../../components/Dialog";
import type { Rec } from "../../client/commands";
import { invoke } from "../../client/invoke";
import { t } from "../../i18n";
import { useReadOnly, useShell } from "../../shell/context";

export function useHiddenHints() {
  const shell = useShell();
  const profile = (shell.snapshot.settings.accountingProfile ?? {}) as Rec;
  const hidden = Array.isArray(profile.hiddenHints) ? (profile.hiddenHints as string[]) : [];
  const save = (next: string[]) => shell.apply(invoke("update_settings", {
    settings: { storageRoot: shell.snapshot.settings.storageRoot, accountingProfile: { ...profile, hiddenHints: next }, accountingProfileBase: profile },
  }));
  return {
    hidden,
    isHidden: (key: string) => hidden.includes(key),
    hide: (key: string) => save([...hidden.filter((entry) => entry !== key), key]),
    show: (key: string) => save(hidden.filter((entry) => entry !== key)),
  };
}

/** "Ausblenden" (asking first) or "Wieder einblenden" for one hint key. */
export function HideToggle({ hintKey, description }: { hintKey: string; description?: string }) {
  const hints = useHiddenHints();
  const readOnly = useReadOnly();
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  if (readOnly) return null;
  if (hints.isHidden(hintKey)) {
    return <button type="button" className="link-button" onClick={() => void hints.show(hintKey)}>{t("reports.hide.show")}</button>;
  }
  return (
    <>
      <button type="button" className="link-button" onClick={() => setAsking(true)}>{t("reports.hide.hide")}</button>
      {asking ? (
        <ConfirmDialog title={t("reports.hide.title")} description={description ?? t("reports.hide.description")} confirmLabel={t("reports.hide.confirm")} busy={busy}
                       onCancel={() => setAsking(false)}
                       onConfirm={() => {
                         setBusy(true);
                         void hints.hide(hintKey).then(() => setAsking(false)).finally(() => setBusy(false));
                       }} />
      ) : null}
    </>
  );
}
