// "Kunden & Leistungen": the stored customers, searched by name, and the
// form that adds or changes one.

import { useMemo, useState } from "react";
import { DialogFrame } from "../../components/Dialog";
import { Button, Field, PageHeader, SearchBox, TextInput, Textarea } from "../../components/Forms";
import { EmptyState } from "../../components/Lists";
import { errorText, invoke } from "../../client/invoke";
import { t } from "../../i18n";
import { useReadOnly, useShell } from "../../shell/context";
import { activeCustomers, type Customer } from "../sales/document";
import "../sales/sales.css";

const FIELDS = ["name", "contactName", "street", "postalCode", "city", "country", "email", "vatId", "website"] as const;
type CustomerField = (typeof FIELDS)[number];
const REQUIRED: CustomerField[] = ["name"];

export function emptyCustomer(now = new Date()): Customer {
  const stamp = now.toISOString();
  return {
    role: "customer", id: crypto.randomUUID(), name: "", contactName: "", street: "", postalCode: "", city: "", country: "Deutschland", email: "", vatId: "",
    website: "", iban: "", notes: "", logo: "", createdAt: stamp, updatedAt: stamp,
  };
}

function CustomerDialog({ customer, onClose, onSaved }: { customer: Customer; onClose: () => void; onSaved: (message: string) => void }) {
  const shell = useShell();
  const [draft, setDraft] = useState(customer);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const isNew = !customer.name;
  const save = async () => {
    setBusy(true);
    setError(null);
    try {
      const saved = await invoke("save_customer", { customer: { ...draft, name: draft.name.trim(), updatedAt: new Date().toISOString() } });
      shell.takeSnapshot({ ...shell.snapshot, customers: saved.customers, services: saved.services });
      onSaved(t("masterData.customerSaved", { name: draft.name.trim() }));
    } catch (failure) {
      setError(t("masterData.saveFailed", { error: errorText(failure) }));
    } finally {
      setBusy(false);
    }
  };
  return (
    <DialogFrame portal busy={busy} title={isNew ? t("masterData.newCustomer") : t("masterData.editCustomer")} onClose={onClose}
                 closeLabel={t("invoices.composer.close")}
                 form={{ onSubmit: (event) => { event.preventDefault(); void save(); } }}
                 footer={(
                   <>
                     <Button onClick={onClose} disabled={busy}>{t("common.confirm.cancel")}</Button>
                     <Button type="submit" variant="primary" disabled={busy || draft.name.trim() === ""}>{t("masterData.save")}</Button>
                   </>
                 )}>
      {error ? <p className="field-error" role="alert">{error}</p> : null}
      <div className="sales-grid">
        {FIELDS.map((field) => (
          <Field key={field} label={REQUIRED.includes(field) ? `${t(`invoices.fields.${field}`)} *` : t(`invoices.fields.${field}`)}>{(id) => (
            <TextInput id={id} type={field === "email" ? "email" : "text"} required={REQUIRED.includes(field)} value={String(draft[field] ?? "")}
                       onChange={(event) => setDraft({ ...draft, [field]: event.target.value })} />
          )}</Field>
        ))}
      </div>
      <Field label={t("masterData.notes")}>{(id) => (
        <Textarea id={id} rows={2} value={String(draft.notes ?? "")} onChange={(event) => setDraft({ ...draft, notes: event.target.value })} />
      )}</Field>
    </DialogFrame>
  );
}

export function CustomersView() {
  const shell = useShell();
  const readOnly = useReadOnly();
  const [search, setSearch] = useState("");
  const [editing, setEditing] = useState<Customer | null>(null);
  const customers = useMemo(() => activeCustomers((shell.snapshot.customers ?? []) as Customer[]), [shell.snapshot.customers]);
  const shown = customers.filter((customer) => `${customer.name} ${customer.email ?? ""} ${customer.city ?? ""}`.toLowerCase().includes(search.trim().toLowerCase()));
  return (
    <section className="customers-view">
      <PageHeader title={t("common.nav.masterData")} status={t("masterData.customerCount", { count: customers.length })}
                  actions={readOnly ? null : <Button variant="primary" onClick={() => setEditing(emptyCustomer())}>{t("masterData.newCustomer")}</Button>} />
      <SearchBox value={search} onChange={setSearch} label={t("masterData.search")} />
      {shown.length === 0 ? (
        <EmptyState title={search ? t("masterData.noMatch", { search }) : t("masterData.emptyTitle")} text={search ? undefined : t("masterData.empty")} />
      ) : (
        <ul className="sales-rows">
          {shown.map((customer) => (
            <li key={customer.id} className="sales-row">
              <span className="sales-row-name">{customer.name}<small>{customer.contactName}</small></span>
              <span>{[customer.postalCode, customer.city].filter(Boolean).join(" ")}</span>
              <span>{customer.country}</span>
              <span>{customer.email}</span>
              <span>{customer.vatId}</span>
              {readOnly ? null : <Button onClick={() => setEditing(customer)}>{t("masterData.edit")}</Button>}
            </li>
          ))}
        </ul>
      )}
      {editing ? (
        <CustomerDialog customer={editing} onClose={() => setEditing(null)}
                        onSaved={(message) => { setEditing(null); shell.notify(message, { level: "info" }); }} />
      ) : null}
    </section>
  );
}
