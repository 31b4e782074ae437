// Two records side by side, the one kept and the one archived by the merge,
// with the rows where they differ marked.

import { useState } from "react";
import { DialogFrame } from "../../components/Dialog";
import { Button } from "../../components/Forms";
import { formatDate, formatMoney, formatNumber } from "../../format/display";
import { t } from "../../i18n";
import { usePrivacy } from "../../shell/context";
import type { Customer } from "../sales/document";
import type { Service } from "./partners";

type Kind = "customer" | "service";

function partnerRows(partner: Customer): [string, string][] {
  return [
    ["masterData.field.name", partner.name],
    ["masterData.field.role", t(`masterData.role.${partner.role ?? "customer"}`)],
    ["masterData.field.contact", String(partner.contactName ?? "")],
    ["masterData.field.street", String(partner.street ?? "")],
    ["masterData.field.place", [partner.postalCode, partner.city].filter(Boolean).join(" ")],
    ["masterData.field.country", String(partner.country ?? "")],
    ["masterData.field.email", String(partner.email ?? "")],
    ["masterData.field.vatId", String(partner.vatId ?? "")],
  ];
}

function serviceRows(service: Service, hidden: boolean): [string, string][] {
  return [
    ["masterData.field.description", service.description],
    ["masterData.merge.details", service.details],
    ["masterData.merge.price", hidden ? "••••" : `${formatMoney(service.unitPrice)} / ${service.unit}`],
    ["masterData.merge.vat", `${formatNumber(service.vatRate)} %`],
    ["masterData.merge.discount", `${formatNumber(service.discountPercent)} %`],
  ];
}

export function MergeDialog({ kind, first, second, busy, onMerge, onClose }: {
  kind: Kind; first: Customer | Service; second: Customer | Service; busy: boolean; onMerge: (sourceId: string, targetId: string) => void; onClose: () => void;
}) {
  const privacy = usePrivacy();
  const [kept, setKept] = useState(first);
  const archived = kept === first ? second : first;
  const rows = (record: Customer | Service) => (kind === "customer" ? partnerRows(record as Customer) : serviceRows(record as Service, privacy));
  const left = rows(kept);
  const right = rows(archived);
  return (
    <DialogFrame portal busy={busy} className="master-merge-dialog" eyebrow={t(kind === "customer" ? "masterData.partners" : "masterData.services")} title={t("masterData.merge.title")} onClose={onClose}
                 footer={(
                   <>
                     <Button onClick={() => setKept(archived)} disabled={busy}>{t("masterData.merge.keepOther")}</Button>
                     <Button className="danger-button" disabled={busy} onClick={() => onMerge(archived.id, kept.id)}>{t("masterData.merge.confirm")}</Button>
                     <Button variant="primary" data-autofocus onClick={onClose} disabled={busy}>{t("common.confirm.cancel")}</Button>
                   </>
                 )}>
      <table className="master-merge">
        <thead>
          <tr>
            <th />
            <th>{t("masterData.merge.kept")}<small>{t("masterData.merge.createdOn", { date: formatDate(String(kept.createdAt ?? "").slice(0, 10)) })}</small></th>
            <th>{t("masterData.merge.archived")}<small>{t("masterData.merge.createdOn", { date: formatDate(String(archived.createdAt ?? "").slice(0, 10)) })}</small></th>
          </tr>
        </thead>
        <tbody>
          {left.map(([label, value], index) => {
            const other = right[index]![1];
            const differs = value !== "" && other !== "" && value !== other;
            return (
              <tr key={label} className={differs ? "differs" : undefined}>
                <th scope="row">{t(label)}</th>
                <td>{value || "–"}</td>
                <td>{other || "–"}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <p className="field-hint">{t(kind === "customer" ? "masterData.merge.notePartners" : "masterData.merge.noteServices")}</p>
    </DialogFrame>
  );
}
