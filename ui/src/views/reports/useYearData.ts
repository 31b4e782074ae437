// Loads the chosen business year's report and EÜR preview for the analysis
// and taxes pages. The chosen year is kept here, so it survives switching
// between the two pages.

import { useEffect, useMemo, useRef, useState } from "react";
import { errorText, invoke } from "../../client/invoke";
import type { Rec } from "../../client/commands";
import { t } from "../../i18n";
import { useShell } from "../../shell/context";
import type { AnnualVatEntry } from "./AnnualVat";
import type { VatReturnEntry } from "./vatModel";
import { defaultYearKey, emptyReport, fiscalYearOf, keepsChosenYear, yearChoices, yearlySpan, type YearReport, type YearSpan } from "./yearModel";

export interface EuerPreview {
  lines: { code: string | null; label: string; cents: number; section?: "income" | "expense"; sign: number }[];
  incomeCents: number | null;
  expensesCents: number | null;
  profitCents: number | null;
  issues: { code: string; message: string; severity: string; receiptId?: string | null;
    profileField?: { field: string; category?: string | null; taxCase?: string | null } | null }[];
  withdrawalsCents: number;
  depositsCents: number;
  knownWithdrawalsCents: number;
  knownDepositsCents: number;
}

/** A second fiscal year ending in the same tax year (a change of the fiscal year). */
export interface OtherFiscalYear {
  span: YearSpan;
  profitCents: number;
  yearInputsError?: string | null;
  assetsOpen: boolean;
}

export interface YearData {
  report: YearReport;
  /** The VAT advance returns of the year's periods and the annual returns. */
  vatReturns: VatReturnEntry[];
  vatAnnual: AnnualVatEntry[];
  otherFiscalYear: OtherFiscalYear | null;
  euer: EuerPreview | null;
  key: string;
  span: YearSpan;
  spans: YearSpan[];
  choices: string[];
  choose: (key: string) => void;
}

let chosenYear: string | null = null;

/** Forgets the year the user chose (between tests). */
export function forgetChosenYear(): void {
  chosenYear = null;
}

export function useYearData(): YearData {
  const shell = useShell();
  const profile = (shell.snapshot.settings.accountingProfile ?? {}) as Rec;
  const startMonth = Number(profile.fiscalYearStartMonth ?? 1) || 1;
  const quarterly = profile.vatPeriod === "quarterly";
  const [spans, setSpans] = useState<YearSpan[]>([]);
  const [chosen, setChosen] = useState<string | null>(chosenYear);
  const fallback = defaultYearKey(shell.today, spans, quarterly, startMonth);
  const key = chosen && keepsChosenYear(chosen, spans) ? chosen : fallback;
  const [report, setReport] = useState<{ key: string; report: YearReport; vatReturns: VatReturnEntry[]; vatAnnual: AnnualVatEntry[];
    other: OtherFiscalYear | null; } | null>(null);
  const [euer, setEuer] = useState<{ key: string; preview: EuerPreview } | null>(null);
  const asked = useRef(key);
  asked.current = key;
  useEffect(() => {
    invoke("report_data", { year: key }).then((reply) => {
      if (asked.current !== key) return;
      const data = reply as { report: YearReport; years?: YearSpan[]; vatReturns?: VatReturnEntry[]; vatAnnual?: AnnualVatEntry[];
        otherFiscalYear?: OtherFiscalYear | null };
      setReport({ key, report: data.report, vatReturns: data.vatReturns ?? [], vatAnnual: data.vatAnnual ?? [], other: data.otherFiscalYear ?? null });
      if (Array.isArray(data.years)) setSpans(data.years);
    }, (failure) => {
      if (asked.current !== key) return;
      shell.notify(t("reports.loadFailed", { error: errorText(failure) }), { level: "error" });
      chosenYear = null;
      setChosen(null);
    });
    invoke("euer_preview", { year: key }).then((reply) => {
      if (asked.current === key) setEuer({ key, preview: reply as unknown as EuerPreview });
    }, (failure) => {
      if (asked.current === key) shell.notify(t("reports.euerFailed", { error: errorText(failure) }), { level: "error" });
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, shell.dataVersion]);
  const span = useMemo(() => spans.find((entry) => entry.key === key) ?? yearlySpan(key, startMonth), [spans, key, startMonth]);
  return {
    report: report?.key === key ? report.report : emptyReport(),
    vatReturns: report?.key === key ? report.vatReturns : [],
    vatAnnual: report?.key === key ? report.vatAnnual : [],
    otherFiscalYear: report?.key === key ? report.other : null,
    euer: euer?.key === key ? euer.preview : null,
    key, span, spans,
    choices: yearChoices(fiscalYearOf(shell.today.slice(0, 7), spans, startMonth), key, spans),
    choose: (next) => { chosenYear = next; setChosen(next); },
  };
}
