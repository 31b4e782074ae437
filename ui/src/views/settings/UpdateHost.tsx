// The shell's side of updates: the update dialog on request, the blocking
// dialog while the workspace or the vault needs a newer version, and the
// notice for each newly offered version.

import { useEffect, useState } from "react";
import { t } from "../../i18n";
import { useStore } from "../../components/hooks";
import { registerShellAction, useShell } from "../../shell/context";
import { UpdateDialog, UpdateRequiredDialog } from "./UpdateCard";
import { popups, releaseNotes, updateRequired, updates } from "./updates";
import { currentLanguage } from "../../i18n";

const NOTICE_KEY = "moraven.update-notice.v1";
const POPUP_KEY = "moraven.update-popup.v1";

function stored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function store(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // shown again next time
  }
}

export function UpdateHost({ readOnlyChosen, onReadOnly }: { readOnlyChosen: boolean; onReadOnly: () => void }) {
  const shell = useShell();
  const state = useStore(updates.subscribe, updates.snapshot);
  const [open, setOpen] = useState(false);

  useEffect(() => registerShellAction("update", () => {
    setOpen(true);
    void updates.check();
  }), []);

  const offered = state.available?.version ?? null;
  useEffect(() => {
    if (!offered || stored(NOTICE_KEY) === offered) return;
    store(NOTICE_KEY, offered);
    const summary = currentLanguage() === "de" ? releaseNotes(state.available?.notes, 1) : null;
    const line = summary?.summary ?? summary?.items[0] ?? null;
    shell.notify(line ? t("common.app.updateAvailableSummary", { version: offered, summary: line })
      : t("common.app.updateAvailable", { version: offered }), { level: "info", important: true, target: { kind: "update" } });
  }, [offered]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (!offered || !state.foundAtStart || popups.shown || stored(POPUP_KEY) === offered) return;
    if (shell.view === "settings" && (shell.section ?? "general") === "general") return;
    store(POPUP_KEY, offered);
    popups.shown = true;
    setOpen(true);
  }, [offered, state.foundAtStart]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    shell.setTaskCount("update", offered ? 1 : 0);
  }, [offered]); // eslint-disable-line react-hooks/exhaustive-deps

  const vault = state.status?.vaultUpdate === "required";
  if (updateRequired(state.status) || state.installing) return <UpdateRequiredDialog vault={false} onReadOnly={() => {}} />;
  if (vault && !readOnlyChosen) return <UpdateRequiredDialog vault onReadOnly={onReadOnly} />;
  return open ? <UpdateDialog onClose={() => setOpen(false)} /> : null;
}
