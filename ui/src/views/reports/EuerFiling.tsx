// Checking the EÜR with ELSTER and sending it once the fiscal year is over.

import { useState } from "react";
import type { Rec } from "../../client/commands";
import { invoke } from "../../client/invoke";
import { formatDate, formatMoneyCents } from "../../format/display";
import { t } from "../../i18n";
import { useShell } from "../../shell/context";
import { CheckAndSend, FilingsList, SendDialog, useCheck, useFilings, type CheckOutcome } from "./elster";
import type { EuerPreview } from "./useYearData";
import type { YearSpan } from "./yearModel";

export function EuerFiling({ span, preview }: { span: YearSpan; preview: EuerPreview }) {
  const shell = useShell();
  const profile = (shell.snapshot.settings.accountingProfile ?? {}) as Rec;
  const yearInputs = (profile.years as Record<string, unknown> | undefined)?.[span.key] ?? null;
  const check = useCheck(JSON.stringify([preview, yearInputs]));
  const [sends, setSends] = useState(0);
  const [sending, setSending] = useState(false);
  const filings = useFilings("euer", span.key, sends);
  const start = () => void check.run(async () => (await invoke("elster_check_euer", { year: span.key })) as unknown as CheckOutcome);
  const send = async (pin: string | null) => {
    try {
      await invoke("elster_send_euer", { year: span.key, pin });
    } finally {
      setSends((count) => count + 1);
    }
    setSending(false);
    check.clear();
  };
  return (
    <>
      <FilingsList filings={filings} sentence="reports.euer.sent" />
      <CheckAndSend check={{ ...check, start }} accepted={t("reports.euer.accepted")} onSend={() => setSending(true)}
                    waiting={shell.today <= span.to ? t("reports.euer.sendAfterYear", { date: formatDate(span.to) }) : null} />
      {sending ? (
        <SendDialog title={t("reports.euer.sendTitle", { year: span.from.slice(0, 4) })} correction={filings.length > 0}
                    onClose={() => setSending(false)} send={send}
                    lines={[
                      { key: "profit", text: t("reports.euer.sendProfit", { amount: formatMoneyCents(preview.profitCents ?? 0) }) },
                      { key: "withdrawals", text: `${t("reports.euer.withdrawals")}: ${formatMoneyCents(preview.withdrawalsCents)}` },
                      { key: "deposits", text: `${t("reports.euer.deposits")}: ${formatMoneyCents(preview.depositsCents)}` },
                    ]} />
      ) : null}
    </>
  );
}
