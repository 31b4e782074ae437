// Importing partners and services from a CSV file: what the file holds,
// what exists already and what was left out, and the role of partners the
// file does not give one.

import { useState } from "react";
import { DialogFrame } from "../../components/Dialog";
import { Button, Field, Select } from "../../components/Forms";
import { t } from "../../i18n";
import type { Customer } from "../sales/document";

export interface MasterImport {
  partners: Customer[];
  services: Record<string, unknown>[];
  existing: number;
  skipped: string[];
  openRoles: number[];
}

/** The skipped rows as one line: the first twelve, then an ellipsis. */
export const skippedList = (skipped: string[]) => `${skipped.slice(0, 12).join(", ")}${skipped.length > 12 ? ", …" : ""}`;

/** The partners with the chosen role set on those whose role the file left open. */
export function withOpenRoles(found: MasterImport, role: NonNullable<Customer["role"]>): Customer[] {
  const open = new Set(found.openRoles);
  return found.partners.map((partner, index) => (open.has(index) ? { ...partner, role } : partner));
}

export function ImportDialog({ found, busy, onImport, onClose }: {
  found: MasterImport; busy: boolean; onImport: (partners: Customer[], services: Record<string, unknown>[]) => void; onClose: () => void;
}) {
  const [role, setRole] = useState<NonNullable<Customer["role"]>>("customer");
  const nothing = found.partners.length === 0 && found.services.length === 0;
  return (
    <DialogFrame portal busy={busy} title={t("masterData.import.title")} onClose={onClose} closeLabel={t("invoices.composer.close")}
                 footer={(
                   <>
                     <Button onClick={onClose} disabled={busy}>{t("masterData.cancel")}</Button>
                     <Button variant="primary" disabled={busy || nothing} onClick={() => onImport(withOpenRoles(found, role), found.services)}>
                       {t("masterData.import.confirm")}
                     </Button>
                   </>
                 )}>
      <ul>
        {found.partners.length > 0 ? <li>{t("masterData.import.partners", { count: found.partners.length })}</li> : null}
        {found.services.length > 0 ? <li>{t("masterData.import.services", { count: found.services.length })}</li> : null}
        {found.existing > 0 ? <li>{t("masterData.import.existing", { count: found.existing })}</li> : null}
        {found.skipped.length > 0 ? <li>{t("masterData.import.skipped", { count: found.skipped.length, rows: skippedList(found.skipped) })}</li> : null}
      </ul>
      {nothing ? <p>{t("masterData.import.nothing")}</p> : null}
      {found.openRoles.length > 0 ? (
        <Field label={t("masterData.import.role")}>{(id) => (
          <Select id={id} value={role} onChange={(event) => setRole(event.target.value as typeof role)}>
            {(["customer", "supplier", "both"] as const).map((value) => <option key={value} value={value}>{t(`masterData.role.${value}`)}</option>)}
          </Select>
        )}</Field>
      ) : null}
    </DialogFrame>
  );
}
