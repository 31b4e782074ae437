// "Kunden & Leistungen": the business partners and the service catalogue,
// searched, filtered by role, with their archive, this year's revenue per
// partner, and the possible duplicates with their merge.

import { useEffect, useMemo, useState } from "react";
import { Banner, Button, ChoiceGroup, PageHeader, SearchBox } from "../../components/Forms";
import { EmptyState, FilterSelect, ListRow, PagingBar, usePagedList, type RowAction } from "../../components/Lists";
import { errorText, invoke } from "../../client/invoke";
import { UNITS } from "../../documents/texts";
import { formatMoney, formatMoneyCents, formatNumber } from "../../format/display";
import { t } from "../../i18n";
import { usePrivacy, useReadOnly, useShell } from "../../shell/context";
import type { Customer } from "../sales/document";
import { PartnerEditor, ServiceEditor, type MasterSnapshot } from "./MasterEditors";
import { MergeDialog } from "./MergeDialog";
import { BulkLogos } from "./BulkLogos";
import { ImportDialog, type MasterImport } from "./ImportDialog";
import { CaptureFromInvoice } from "./CaptureFromInvoice";
import { PartnerRecord } from "./PartnerRecord";
import { api } from "../../client/api";
import { BlobImage } from "../../components/BlobImage";
import {
  avatarTone, duplicateGroups, emptyPartner, emptyService, initials, partnerMatches, roleMatches, serviceMatches, type RoleFilter, type Service,
} from "./partners";
import "../sales/sales.css";

type Kind = "partners" | "services";
type Editing = { kind: "partner"; record: Customer; isNew: boolean; captured?: boolean } | { kind: "service"; record: Service; isNew: boolean } | null;
type Merging = { kind: "customer" | "service"; first: Customer | Service; second: Customer | Service } | null;

function Avatar({ name, logo }: { name: string; logo?: string }) {
  if (logo?.startsWith("data:")) return <BlobImage className="master-avatar" dataUrl={logo} alt="" />;
  return <span className={`master-avatar tone-${avatarTone(name)}`} aria-hidden="true">{initials(name)}</span>;
}

export function MasterDataView() {
  const shell = useShell();
  const readOnly = useReadOnly();
  const privacy = usePrivacy();
  const [kind, setKind] = useState<Kind>("partners");
  const [archive, setArchive] = useState(false);
  const [role, setRole] = useState<RoleFilter>("all");
  const [search, setSearch] = useState("");
  const [editing, setEditing] = useState<Editing>(null);
  const [merging, setMerging] = useState<Merging>(null);
  const [busy, setBusy] = useState(false);
  const [importing, setImporting] = useState<MasterImport | null>(null);
  const [capturing, setCapturing] = useState(false);
  const [recordOf, setRecordOf] = useState<Customer | null>(null);
  const [revenue, setRevenue] = useState<Record<string, { yearCents: number; totalCents: number }>>({});
  const [duplicates, setDuplicates] = useState<{ customers: string[][]; services: string[][] }>({ customers: [], services: [] });
  const year = shell.currentYear;
  useEffect(() => {
    invoke("partner_revenue", { year }).then(setRevenue, () => setRevenue({}));
    invoke("master_data_duplicates", {}).then(setDuplicates, () => setDuplicates({ customers: [], services: [] }));
  }, [shell.dataVersion, year]);

  const partners = useMemo(() => ((shell.snapshot.customers ?? []) as Customer[]).filter((partner) => !partner.mergedInto), [shell.snapshot.customers]);
  const services = useMemo(() => ((shell.snapshot.services ?? []) as Service[]).filter((service) => !service.mergedInto), [shell.snapshot.services]);
  const inView = <T extends { archivedAt?: string | null }>(record: T) => Boolean(record.archivedAt) === archive;
  const shownPartners = partners.filter((partner) => inView(partner) && roleMatches(partner, role) && partnerMatches(partner, search));
  const shownServices = services.filter((service) => inView(service) && serviceMatches(service, search));
  const partnerPage = usePagedList(shownPartners, `${search}\u0000${archive}\u0000${role}`);
  const servicePage = usePagedList(shownServices, `${search}\u0000${archive}`);
  const groups = kind === "partners" ? duplicateGroups(duplicates.customers, partners) : duplicateGroups(duplicates.services, services);

  const apply = (answer: MasterSnapshot, message: string, level: "success" | "info" = "success") => {
    shell.takeSnapshot({ ...shell.snapshot, customers: answer.customers ?? shell.snapshot.customers, services: answer.services ?? shell.snapshot.services });
    shell.notify(message, { level });
  };
  const change = async (work: () => Promise<unknown>, message: string, failureKey = "masterData.changeFailed") => {
    setBusy(true);
    try {
      apply((await work()) as MasterSnapshot, message);
      return true;
    } catch (failure) {
      shell.notify(t(failureKey, { error: errorText(failure) }), { level: "error" });
      return false;
    } finally {
      setBusy(false);
    }
  };
  const setArchived = (entityType: "customer" | "service", id: string, name: string, archived: boolean) => void change(
    () => invoke("set_master_archived", { entityType, entityId: id, archived }), t(archived ? "masterData.archived" : "masterData.restored", { name }));

  const activeCount = (records: { archivedAt?: string | null }[]) => records.filter((record) => !record.archivedAt).length;
  const query = search.trim();
  let empty: { title: string; text?: string } | null = null;
  if ((kind === "partners" ? shownPartners : shownServices).length === 0) {
    if (query) empty = { title: t("masterData.noMatches", { search: query }), text: t("masterData.adjustFilter") };
    else if (kind === "partners" && role !== "all") empty = { title: t("masterData.noFilterMatches"), text: t("masterData.adjustFilter") };
    else if (archive) empty = { title: t("masterData.archiveEmpty") };
    else empty = { title: t("masterData.empty"), text: readOnly ? undefined : t("masterData.emptyHint") };
  }

  const partnerRow = (partner: Customer) => {
    const open = () => setEditing({ kind: "partner", record: partner, isNew: false });
    const money = revenue[partner.id];
    const contact = [[partner.street, [partner.postalCode, partner.city].filter(Boolean).join(" ")].filter(Boolean).join(", "), partner.email].filter(Boolean).join(" · ");
    const actions: RowAction[] = [{ label: t(readOnly ? "masterData.menu.view" : "masterData.menu.edit"), onSelect: open },
      { label: t("masterData.menu.record"), onSelect: () => setRecordOf(partner) }];
    if (!readOnly) actions.push({ label: t(partner.archivedAt ? "masterData.menu.restore" : "masterData.menu.archive"), onSelect: () => setArchived("customer", partner.id, partner.name, !partner.archivedAt) });
    return (
      <ListRow key={partner.id} actions={actions} label={partner.name} className="sales-row master-row">
        <Avatar name={partner.name} logo={partner.logo ? String(partner.logo) : undefined} />
        <button type="button" className="sales-row-name" onClick={open}>{partner.name}<small>{t(`masterData.role.${partner.role ?? "customer"}`)}</small></button>
        <span>{contact || t("masterData.noContactDetails")}</span>
        <span className="sales-row-amount">
          {privacy ? "••••" : formatMoneyCents(money?.yearCents ?? 0)}
          <small>{t("masterData.col.total", { total: privacy ? "••••" : formatMoneyCents(money?.totalCents ?? 0) })}</small>
        </span>
      </ListRow>
    );
  };
  const serviceRow = (service: Service) => {
    const open = () => setEditing({ kind: "service", record: service, isNew: false });
    const actions: RowAction[] = [{ label: t(readOnly ? "masterData.menu.view" : "masterData.menu.edit"), onSelect: open }];
    if (!readOnly) actions.push({ label: t(service.archivedAt ? "masterData.menu.restore" : "masterData.menu.archive"), onSelect: () => setArchived("service", service.id, service.description, !service.archivedAt) });
    return (
      <ListRow key={service.id} actions={actions} label={service.description} className="sales-row master-row">
        <button type="button" className="sales-row-name" onClick={open}>{service.description}<small>{service.details}</small></button>
        <span>{service.unit}</span>
        <span>{`${formatNumber(service.vatRate)} %`}</span>
        <span className="sales-row-amount">{privacy ? "••••" : formatMoney(service.unitPrice)}</span>
      </ListRow>
    );
  };

  const paging = kind === "partners" ? partnerPage.paging : servicePage.paging;
  return (
    <section className="customers-view master-view">
      <PageHeader title={t("common.nav.masterData")}
                  actions={readOnly ? null : (
                    <>
                      <Button disabled={busy} onClick={async () => {
                        try {
                          const found = await api.chooseMasterImport();
                          if (found) setImporting(found as unknown as MasterImport);
                        } catch (failure) {
                          shell.notify(t("masterData.import.readFailed", { error: errorText(failure) }), { level: "error" });
                        }
                      }}>{t("masterData.import.open")}</Button>
                      <Button onClick={() => setCapturing(true)}>{t("masterData.captureFromInvoice")}</Button>
                      <Button variant="primary" onClick={() => setEditing(kind === "partners"
                        ? { kind: "partner", record: emptyPartner(), isNew: true } : { kind: "service", record: emptyService(), isNew: true })}>
                        {t(kind === "partners" ? "masterData.createPartner" : "masterData.createService")}
                      </Button>
                    </>
                  )} />
      <div className="list-toolbar">
        <ChoiceGroup label={t("masterData.type")} value={kind} onChange={setKind} choices={[
          { value: "partners", label: `${t("masterData.partners")} (${activeCount(partners)})` },
          { value: "services", label: `${t("masterData.services")} (${activeCount(services)})` },
        ]} />
        <label className="checkbox-label">
          <input type="checkbox" className="native-control" checked={archive} onChange={(event) => setArchive(event.target.checked)} />
          <span>{t("masterData.archive")}</span>
        </label>
        {kind === "partners" ? (
          <FilterSelect label={t("masterData.filter.label")} value={role} values={["all", "customers", "suppliers"] as const} onChange={setRole}
                        format={(value) => t(`masterData.filter.${value}`)} hideLabel />
        ) : null}
        <SearchBox value={search} onChange={setSearch} label={t("masterData.search")} />
      </div>
      {!archive && !readOnly && groups.length > 0 ? (
        <Banner tone="attention" label={t("masterData.possibleDuplicates")} title={t("masterData.duplicates", { count: groups.length })}
                actions={groups.flatMap((group) => group.slice(1).map((member) => {
                  const name = kind === "partners" ? (member as Customer).name : (member as Service).description;
                  return (
                    <Button key={member.id} onClick={() => setMerging({ kind: kind === "partners" ? "customer" : "service", first: group[0]!, second: member })}>
                      {t("masterData.compareAndMerge", { name })}
                    </Button>
                  );
                }))} />
      ) : null}
      {kind === "partners" && !archive && !readOnly ? <BulkLogos partners={partners} onSaved={(answer, message, level) => apply(answer as MasterSnapshot, message, level)} /> : null}
      {empty ? <EmptyState title={empty.title} text={empty.text} /> : (
        <div className="sales-rows">{kind === "partners" ? partnerPage.items.map(partnerRow) : servicePage.items.map(serviceRow)}</div>
      )}
      <PagingBar {...paging} />
      <datalist id="master-units">{UNITS.map((unit) => <option key={unit} value={unit} />)}</datalist>
      {editing?.kind === "partner" ? (
        <PartnerEditor record={editing.record} isNew={editing.isNew} captured={editing.captured} onClose={() => setEditing(null)}
                       onSaved={(answer, message) => { setEditing(null); apply(answer, message); }} />
      ) : null}
      {editing?.kind === "service" ? (
        <ServiceEditor record={editing.record} isNew={editing.isNew} onClose={() => setEditing(null)}
                       onSaved={(answer, message) => { setEditing(null); apply(answer, message); }} />
      ) : null}
      {capturing ? (
        <CaptureFromInvoice onClose={() => setCapturing(false)} onReview={(record) => {
          setCapturing(false);
          setEditing({ kind: "partner", record, isNew: true, captured: true });
        }} />
      ) : null}
      {recordOf ? <PartnerRecord partner={recordOf} revenue={revenue[recordOf.id]} hideAmounts={privacy} onClose={() => setRecordOf(null)} /> : null}
      {importing ? (
        <ImportDialog found={importing} busy={busy} onClose={() => setImporting(null)} onImport={(partners, services) => void change(
          () => invoke("save_master_import", { partners: partners as never, services: services as never }),
          t("masterData.import.done", { count: partners.length + services.length })).then((done) => done && setImporting(null))} />
      ) : null}
      {merging ? (
        <MergeDialog kind={merging.kind} first={merging.first} second={merging.second} busy={busy} onClose={() => setMerging(null)}
                     onMerge={(sourceId, targetId) => void change(() => invoke("merge_master_data", { entityType: merging.kind, sourceId, targetId }),
                       t("masterData.merged"), "masterData.mergeFailed").then((done) => done && setMerging(null))} />
      ) : null}
    </section>
  );
}
