import { t } from "../i18n";
import { DialogFrame } from "../components/Dialog";
import { labelOfShortcut, overviewGroups, shortcutLabel } from "../shortcuts/shortcuts";

/** The overview of every keyboard shortcut. */
export function ShortcutsDialog({ onClose }: { onClose: () => void }) {
  const desktop = !document.documentElement.dataset.platform;
  return (
    <DialogFrame title={t("common.shortcuts.title")} closeLabel={t("common.shortcuts.close")} onClose={onClose} portal
                 className="shortcuts-dialog">
      {overviewGroups(desktop).map((group) => (
        <section key={group.heading} aria-label={t(group.heading)}>
          <h3>{t(group.heading)}</h3>
          <dl>
            {group.actions.map((action) => (
              <div key={action} className="shortcut-row">
                <dt>{labelOfShortcut(action)}</dt>
                <dd><kbd>{shortcutLabel(action)}</kbd></dd>
              </div>
            ))}
          </dl>
        </section>
      ))}
    </DialogFrame>
  );
}
