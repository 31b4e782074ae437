// The pieces every settings section is made of: a card, a row, and the
// settings update that reports its own failure.

import { useCallback, type ReactNode } from "react";
import type { Rec } from "../../client/commands";
import { api } from "../../client/api";
import { errorText } from "../../client/invoke";
import { useId } from "../../components/hooks";
import { useShell } from "../../shell/context";

export function Card({ title, description, children, className }: {
  title: ReactNode; description?: ReactNode; children: ReactNode; className?: string;
}) {
  const id = useId("card");
  return (
    <section className={["settings-card", className].filter(Boolean).join(" ")} aria-labelledby={id}>
      <h2 id={id}>{title}</h2>
      {description ? <p className="card-description">{description}</p> : null}
      {children}
    </section>
  );
}

/** A labelled control; the control gets the label's id. */
export { Field } from "../../components/Forms";

export function Row({ label, description, children, labelFor }: {
  label: ReactNode; description?: ReactNode; children?: ReactNode; labelFor?: string;
}) {
  return (
    <div className="settings-row">
      <div className="row-text">
        {labelFor ? <label className="row-label" htmlFor={labelFor}>{label}</label> : <p className="row-label">{label}</p>}
        {description ? <div className="row-description">{description}</div> : null}
      </div>
      {children ? <div className="row-actions">{children}</div> : null}
    </div>
  );
}

/** Sends a settings patch under the busy counter; true when it was stored. */
export function useSettingsUpdate(): (patch: Rec) => Promise<boolean> {
  const shell = useShell();
  const root = shell.snapshot.settings.storageRoot;
  return useCallback(async (patch: Rec) => {
    shell.busy.set(true);
    try {
      shell.takeSnapshot(await api.updateSettings({ ...patch, storageRoot: root }));
      return true;
    } catch (failure) {
      shell.notify(errorText(failure), { level: "error" });
      return false;
    } finally {
      shell.busy.set(false);
    }
  }, [shell, root]);
}
