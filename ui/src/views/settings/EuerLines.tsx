// The EÜR line of each receipt category in the accounting profile: the
// categories whose line is still open first, the others and the lines the
// program fixes by itself behind a disclosure.

import { useEffect, useRef } from "react";
import type { Rec } from "../../client/commands";
import { Field, LazyDisclosure } from "../../components/Forms";
import { t } from "../../i18n";
import { ALLOWANCE_LINES, ASSET_TABLE, EUER_LINES, VEHICLE_EUER_KZ } from "../../lists/accounting";
import { categoryName, EXPENSE_CATEGORIES, INCOME_CATEGORIES, sortCategories } from "../../lists/categories";

/** Categories whose line the program sets itself, with what it shows instead of an input. */
export function fixedLineOf(category: string): string | null {
  if (category === "Anlagenverkauf") return t("settings.accounting.lineFixed", { kz: 102 });
  if (category === "Bewirtung") return t("settings.accounting.lineEntertainment");
  if (category === "Geschenke") return t("settings.accounting.lineGifts", { limit: "50 €" });
  const vehicle = VEHICLE_EUER_KZ[category];
  return vehicle ? t("settings.accounting.lineFixed", { kz: vehicle }) : null;
}

/** A line that must still be chosen reports itself invalid until it differs from the stored one. */
function LineInput({ id, value, unchanged, placeholder, onChange }: {
  id: string; value: string; unchanged: boolean; placeholder: string; onChange: (line: string) => void;
}) {
  const input = useRef<HTMLInputElement | null>(null);
  useEffect(() => {
    input.current?.setCustomValidity(unchanged ? t("settings.accounting.euerChooseLine") : "");
  }, [unchanged]);
  return (
    <input ref={input} id={id} className="form-control" list="euer-lines" maxLength={200} value={value} aria-invalid={unchanged || undefined}
           placeholder={placeholder} onChange={(event) => onChange(event.target.value)} />
  );
}

const LINE_CHOICES = [...new Set(Object.values(EUER_LINES))].sort();

export function EuerLinesSection({ draft, stored, open, set }: {
  draft: Rec; stored: Rec;
  /** The receipt categories whose EÜR line the stored profile leaves open. */
  open: string[];
  set: (change: Rec) => void;
}) {
  const lines = (draft.euerFields ?? {}) as Record<string, string>;
  const storedLines = (stored.euerFields ?? {}) as Record<string, string>;
  const setLine = (category: string, line: string) => {
    const next = { ...lines };
    if (line.trim()) next[category] = line;
    else delete next[category];
    set({ euerFields: next });
  };
  const input = (category: string, required: boolean) => {
    const fixed = fixedLineOf(category);
    if (fixed) return <Field key={category} label={categoryName(category)}>{(id) => <p id={id} className="field-hint">{fixed}</p>}</Field>;
    const unchanged = required && (lines[category] ?? "") === (storedLines[category] ?? "");
    return (
      <Field key={category} label={categoryName(category)} field={`euerFields/${category}`}>{(id) => (
        <>
          <LineInput id={id} value={lines[category] ?? ""} unchanged={unchanged} placeholder={EUER_LINES[category] ?? t("settings.accounting.euerLinePlaceholder")}
                     onChange={(line) => setLine(category, line)} />
          {unchanged ? (
            <p className="field-hint">{t(storedLines[category] ? "settings.accounting.euerNoKennzahl" : "settings.accounting.euerNoLine")}</p>
          ) : null}
        </>
      )}</Field>
    );
  };
  const receiptCategories = sortCategories([...EXPENSE_CATEGORIES, ...INCOME_CATEGORIES]);
  const others = receiptCategories.filter((category) => !open.includes(category));
  const allowances = new Map<string, number[]>();
  for (const line of ALLOWANCE_LINES) {
    if (line.category) allowances.set(line.category, [...new Set([...(allowances.get(line.category) ?? []), line.kz])]);
  }
  return (
    <>
      <datalist id="euer-lines">{LINE_CHOICES.map((line) => <option key={line} value={line} />)}</datalist>
      {open.map((category) => input(category, true))}
      <LazyDisclosure summary={t("settings.accounting.adjustLines")}>{() => (
        <>
        {others.map((category) => input(category, false))}
        <ul className="datev-notes">
          <li>{t("settings.accounting.lineVat")}</li>
          <li>{t("settings.accounting.lineIncomeTax")}</li>
          <li>{t("settings.accounting.lineTradeTax")}</li>
          {Object.entries(ASSET_TABLE).map(([category, asset]) => (
            <li key={category}>{categoryName(category)}: {t("settings.accounting.lineAsset", { kz: asset.euerKz })}</li>
          ))}
          <li>{t("settings.accounting.lineWithdrawals")}</li>
          <li>{t("settings.accounting.lineDeposits")}</li>
          {[...allowances].map(([category, kz]) => (
            <li key={category}>{categoryName(category)}: {t("settings.accounting.lineAllowance", { kz: kz.join(" / ") })}</li>
          ))}
          <li>{t("settings.accounting.lineGiftsNotDeductible")}</li>
          <li>{t("settings.accounting.lineReminderCharges")}</li>
        </ul>
        </>
      )}</LazyDisclosure>
    </>
  );
}
