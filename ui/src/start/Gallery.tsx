// A page of the common components with sample data, shown by the stand-in
// backend with "?gallery=1" so that they can be looked at in a browser.

import { useState } from "react";
import { ConfirmDialog } from "../components/Dialog";
import { Assistant } from "../components/Guard";
import { Button, ChoiceGroup, PageHeader, SearchBox } from "../components/Forms";
import { EmptyState, FilterSelect, ListRow, PagingBar, YearPeriodFilter, usePagedList, type YearPeriod } from "../components/Lists";
import { NumberField } from "../components/NumberField";
import { formatDate, formatMoneyCents } from "../format/display";
import { useShell } from "../shell/context";

const VENDORS = ["Deutsche Bahn", "Büro Schmidt", "Hetzner Online", "Café Kranz", "Adobe", "Telekom", "Shell Tankstelle"];

const ROWS = Array.from({ length: 37 }, (_, i) => ({
  id: `r${i}`,
  vendor: VENDORS[i % VENDORS.length]!,
  date: `2026-${String(12 - (i % 12)).padStart(2, "0")}-${String(1 + (i % 27)).padStart(2, "0")}`,
  cents: 1990 + i * 1375,
}));

export function Gallery() {
  const { currentYear } = useShell();
  const [search, setSearch] = useState("");
  const [status, setStatus] = useState("Alle");
  const [period, setPeriod] = useState<YearPeriod>({ mode: "range", from: "2024", to: currentYear });
  const [rows, setRows] = useState(ROWS);
  const [amount, setAmount] = useState<number | null>(1234.5);
  const [kind, setKind] = useState<"expense" | "income">("expense");
  const opened = new URLSearchParams(window.location.search).get("dialog");
  const [confirm, setConfirm] = useState<string | null>(opened === "confirm" ? "r1" : null);
  const [assistant, setAssistant] = useState(opened === "assistant");
  const [step, setStep] = useState(0);
  const shown = rows.filter((row) => row.vendor.toLowerCase().includes(search.toLowerCase()));
  const paged = usePagedList(shown, `${search}|${status}`);
  return (
    <section>
      <PageHeader title="Komponenten" status={`${shown.length} Belege`} actions={(
        <>
          <Button onClick={() => setAssistant(true)}>Assistent</Button>
          <Button variant="primary" shortcut="save">Speichern</Button>
        </>
      )} />
      <div className="gallery-filters">
        <SearchBox value={search} onChange={setSearch} />
        <FilterSelect label="Status" value={status} values={["Alle", "Zu prüfen", "Bereit", "Abgelegt"]} onChange={setStatus} hideLabel />
        <YearPeriodFilter value={period} years={["2023", "2024", "2025"]} currentYear={currentYear} onChange={setPeriod} />
      </div>
      <div className="gallery-form">
        <ChoiceGroup label="Art" value={kind} onChange={setKind}
                     choices={[{ value: "expense", label: "Ausgabe" }, { value: "income", label: "Einnahme" }]} />
        <label className="field">Betrag (€)
          <NumberField value={amount} minimumFractionDigits={2} onValueChange={setAmount} onClear={() => setAmount(null)} />
        </label>
      </div>
      {paged.items.length === 0 ? <EmptyState title="Keine Belege" text="Für diese Suche gibt es keine Belege." /> : (
        <div className="gallery-list">
          {paged.items.map((row) => (
            <ListRow key={row.id} label={row.vendor} actions={[
              { label: "Original ansehen", onSelect: () => {}, shortcut: "listPreview" },
              { label: "In den Papierkorb", onSelect: () => setConfirm(row.id), shortcut: "listDelete", danger: true },
            ]}>
              <button type="button" className="gallery-row-main">
                <strong>{row.vendor}</strong>
                <span>{formatDate(row.date)}</span>
              </button>
              <span className="gallery-amount">{formatMoneyCents(row.cents)}</span>
            </ListRow>
          ))}
        </div>
      )}
      <PagingBar {...paged.paging} />
      {confirm ? (
        <ConfirmDialog title="Beleg entfernen?" destructive confirmLabel="In Papierkorb"
                       description={`Möchtest du „${rows.find((r) => r.id === confirm)?.vendor}“ wirklich in den Papierkorb verschieben?`}
                       onCancel={() => setConfirm(null)}
                       onConfirm={() => {
                         setRows((all) => all.filter((r) => r.id !== confirm));
                         setConfirm(null);
                       }} />
      ) : null}
      {assistant ? (
        <Assistant mode="steps" title="Einrichtung" eyebrow="Moraven" step={step} onStep={setStep} onClose={() => setAssistant(false)}
                   sections={[
                     { id: "a", title: "Unternehmen", status: "done", content: <p>Name und Anschrift.</p> },
                     { id: "b", title: "Steuern", status: "missing", content: <p>Steuermodell und Steuernummer.</p> },
                     { id: "c", title: "Bank", content: <p>Geschäftskonto.</p> },
                   ]}
                   actions={<Button variant="primary" onClick={() => setAssistant(false)}>Fertig</Button>} />
      ) : null}
    </section>
  );
}
