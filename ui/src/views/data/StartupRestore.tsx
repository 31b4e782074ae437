// Restoring a backup from the start-up error screen: the shell's
// "restoreBackup" action before any workspace is in use.

import { useEffect, useState } from "react";
import { api } from "../../client/api";
import { errorText } from "../../client/invoke";
import { t } from "../../i18n";
import { notifications } from "../../notifications/centre";
import { registerShellAction } from "../../shell/context";
import { RestoreDialog, chooseBackup, type RestoreSelection } from "./RestoreDialog";

export function StartupRestore({ active }: { active: boolean }) {
  const [selection, setSelection] = useState<RestoreSelection | null>(null);
  const [desktop, setDesktop] = useState(false);
  useEffect(() => {
    api.cloudCapabilities().then((capabilities) => setDesktop(Boolean(capabilities.desktop)), () => {});
  }, []);
  useEffect(() => {
    if (!active) return undefined;
    return registerShellAction("restoreBackup", () => {
      chooseBackup().then((chosen) => setSelection(chosen), (failure) => {
        notifications.notify(t("settings.backup.checkFailed", { error: errorText(failure) }), { level: "error" });
      });
    });
  }, [active]);
  if (!selection) return null;
  return (
    <RestoreDialog selection={selection} startup desktop={desktop} onClose={() => setSelection(null)}
                   onRestored={() => window.location.reload()} />
  );
}
