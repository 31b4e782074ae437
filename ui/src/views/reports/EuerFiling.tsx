// Checking the EÜR with ELSTER and sending it once the fiscal year is over.

import type { Rec } from "../../client/commands";
import { invoke } from "../../client/invoke";
import { formatDate, formatMoneyCents } from "../../format/display";
import { t } from "../../i18n";
import { useShell } from "../../shell/context";
import { CheckAndSend, FilingsList, SendDialog, useCheck, useFilingSend, type CheckOutcome } from "./elster";
import type { EuerPreview } from "./useYearData";
import type { YearSpan } from "./yearModel";

export function EuerFiling({ span, preview }: { span: YearSpan; preview: EuerPreview }) {
  const shell = useShell();
  const profile = (shell.snapshot.settings.accountingProfile ?? {}) as Rec;
  const yearInputs = (profile.years as Record<string, unknown> | undefined)?.[span.key] ?? null;
  const check = useCheck(JSON.stringify([preview, yearInputs]));
  const { filings, sending, open, close, send: sendWith } = useFilingSend("euer", span.key);
  const start = () => void check.run(async () => (await invoke("elster_check_euer", { year: span.key })) as unknown as CheckOutcome);
  const send = (pin: string | null) => sendWith(() => invoke("elster_send_euer", { year: span.key, pin }), check.clear);
  return (
    <>
      <FilingsList filings={filings} sentence="reports.euer.sent" />
      <CheckAndSend check={{ ...check, start }} accepted={t("reports.euer.accepted")} onSend={open}
                    waiting={shell.today <= span.to ? t("reports.euer.sendAfterYear", { date: formatDate(span.to) }) : null} />
      {sending ? (
        <SendDialog title={t("reports.euer.sendTitle", { year: span.from.slice(0, 4) })} correction={filings.length > 0}
                    onClose={close} send={send}
                    lines={[
                      { key: "profit", text: t("reports.euer.sendProfit", { amount: formatMoneyCents(preview.profitCents ?? 0) }) },
                      { key: "withdrawals", text: `${t("reports.euer.withdrawals")}: ${formatMoneyCents(preview.withdrawalsCents)}` },
                      { key: "deposits", text: `${t("reports.euer.deposits")}: ${formatMoneyCents(preview.depositsCents)}` },
                    ]} />
      ) : null}
    </>
  );
}
