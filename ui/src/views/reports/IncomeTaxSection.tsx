// The income-tax section of the year tab: the estimated result of the tax
// year, a recorded notice beside it, tax tips, the partner hand-over file,
// and checking and sending the declaration through ELSTER.

import { useEffect, useState } from "react";
import { api } from "../../client/api";
import { errorText, invoke } from "../../client/invoke";
import { Button, Disclosure, TextInput } from "../../components/Forms";
import { formatMoneyCents } from "../../format/display";
import { t } from "../../i18n";
import { useReadOnly, useShell } from "../../shell/context";
import { CheckAndSend, FilingsList, isDesktop, SendDialog, useCheck, useFilingSend, type CheckOutcome } from "./elster";
import { IncomeTaxWizard } from "./IncomeTaxWizard";
import { codeReady, lineLabel, stopText, tipText, type Estimate, type IncomeTaxInputs, type IncomeTaxReturn } from "./incomeTaxModel";
import { Money } from "./parts";

export function EstimateLines({ estimate }: { estimate: Estimate }) {
  return (
    <table className="report-table">
      <tbody>
        {estimate.lines.map((line) => (
          <tr key={line.code} className={line.code === "balance" ? "report-row-total" : undefined}>
            <th scope="row">{lineLabel(line)}</th>
            <td>{line.code === "balance" ? <strong><Money cents={Math.abs(line.cents)} /></strong> : <Money cents={line.cents} />}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

/** The lines of the send dialog: the estimated refund or back payment, or just the return. */
export function sendLines(year: number, estimate: Estimate | null) {
  if (!estimate) return [{ key: "return", text: t("reports.incomeTax.sendLine", { year }) }];
  return estimate.balanceCents < 0
    ? [{ key: "refund", text: t("reports.incomeTax.sendRefund", { amount: formatMoneyCents(-estimate.balanceCents) }) }]
    : [{ key: "balance", text: t("reports.incomeTax.sendBalance", { amount: formatMoneyCents(estimate.balanceCents) }) }];
}

export function IncomeTaxSection({ year }: { year: number }) {
  const shell = useShell();
  const readOnly = useReadOnly();
  const desktop = isDesktop();
  const [state, setState] = useState<IncomeTaxReturn | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [wizard, setWizard] = useState<{ inputs: IncomeTaxInputs | null; handover: boolean } | null>(null);
  const [handoverCode, setHandoverCode] = useState<string | null>(null);
  const [code, setCode] = useState("");
  const { filings, sends, sending, open, close, send: sendWith, sentElsewhere } = useFilingSend("income-tax", String(year));
  useEffect(() => {
    let current = true;
    invoke("income_tax_return", { year }).then((reply) => {
      if (!current) return;
      setState(reply as unknown as IncomeTaxReturn);
      setFailure(null);
    }, (error) => { if (current) setFailure(errorText(error)); });
    return () => { current = false; };
  }, [year, shell.dataVersion, sends]);
  const own = Boolean(state?.inputs && !state.proposed);
  const ready = own && state!.stops.length === 0;
  const check = useCheck(JSON.stringify([year, state?.inputs ?? null, state?.estimate ?? null]));
  const start = () => void check.run(async () => (await invoke("elster_check_income_tax", { year })) as unknown as CheckOutcome);
  const send = (pin: string | null) => sendWith(() => invoke("elster_send_income_tax", { year, pin }), check.clear);
  const createHandover = async () => {
    setFailure(null);
    try {
      const shown = await api.partnerHandover(year);
      if (shown) setHandoverCode(shown);
    } catch (error) {
      setFailure(errorText(error));
    }
  };
  const openHandover = async () => {
    setFailure(null);
    try {
      const inputs = await api.openPartnerHandover(year, code);
      if (inputs) {
        setCode("");
        setWizard({ inputs: inputs as unknown as IncomeTaxInputs, handover: true });
      }
    } catch (error) {
      setFailure(errorText(error));
    }
  };
  const estimate = state?.estimate ?? null;
  const title = t("reports.incomeTax.title", { year });
  return (
    <section className="report-section" aria-label={title}>
      <h2>{title}</h2>
      <p className="report-card-detail">{t("reports.incomeTax.intro")}</p>
      {failure ? <p className="field-error" role="alert">{failure}</p> : null}
      {state && !own ? <p>{t("reports.incomeTax.start")}</p> : null}
      {own && state!.stops.length > 0 ? (
        <ul className="report-issues">{state!.stops.map((stop) => <li key={stop}>{stopText(stop, year, state!.missing)}</li>)}</ul>
      ) : null}
      {estimate ? (
        <>
          <EstimateLines estimate={estimate} />
          <p className="report-note">{t("reports.incomeTax.estimateNote")}{estimate.balanceCents < 0 ? ` ${t("reports.incomeTax.refundNote")}` : null}</p>
        </>
      ) : own ? <p>{t("reports.incomeTax.noEstimate")}</p> : null}
      {state?.notice && estimate ? (
        <div className="report-notice">
          <h3>{t("reports.incomeTax.noticeTitle")}</h3>
          <p>{t("reports.incomeTax.noticeAssessed", { amount: formatMoneyCents(state.notice.assessedCents) })}</p>
          <p>{t("reports.incomeTax.noticeEstimated", { amount: formatMoneyCents(estimate.incomeTaxCents) })}</p>
          <p>{t("reports.incomeTax.noticeDifference", { amount: formatMoneyCents(state.notice.assessedCents - estimate.incomeTaxCents) })}</p>
          <p className="report-note">{t("reports.incomeTax.noticeNote")}</p>
        </div>
      ) : null}
      {state && state.tips.length > 0 ? (
        <Disclosure summary={t("reports.incomeTax.tipsTitle")}>
          <p className="report-note">{t("reports.incomeTax.tipsNote")}</p>
          <ul>{state.tips.map((tip) => <li key={tip.code}>{tipText(tip)}</li>)}</ul>
        </Disclosure>
      ) : null}
      <FilingsList filings={filings} sentence="reports.incomeTax.sent" />
      {own && !readOnly && desktop ? (
        <div className="report-handover">
          <p>{t("reports.incomeTax.handoverIntro")}</p>
          <Button onClick={() => void createHandover()}>{t("reports.incomeTax.handoverCreate")}</Button>
          {handoverCode ? <p role="status">{t("reports.incomeTax.handoverShown", { code: handoverCode })}</p> : null}
          {state!.inputs!.personB ? (
            <div className="card-actions">
              <label className="visually-hidden" htmlFor="handover-code">{t("reports.incomeTax.handoverCode")}</label>
              <TextInput id="handover-code" placeholder="XXXX-XXXX-XXXX" maxLength={14} value={code} autoComplete="off"
                         aria-label={t("reports.incomeTax.handoverCode")} onChange={(event) => setCode(event.target.value.toUpperCase())} />
              <Button disabled={!codeReady(code)} onClick={() => void openHandover()}>{t("reports.incomeTax.handoverOpen")}</Button>
            </div>
          ) : null}
        </div>
      ) : null}
      {!desktop ? <p className="report-note">{t("reports.incomeTax.desktopOnly")}</p> : !readOnly && state ? (
        <>
          <div className="card-actions">
            <Button variant={own ? "secondary" : "primary"} onClick={() => setWizard({ inputs: null, handover: false })}>
              {t(own ? "reports.incomeTax.edit" : "reports.incomeTax.begin")}
            </Button>
          </div>
          {ready ? <CheckAndSend check={{ ...check, start }} accepted={t("reports.incomeTax.accepted")} onSend={open} /> : null}
        </>
      ) : null}
      {sending ? (
        <SendDialog title={t("reports.incomeTax.sendTitle", { year })} correction={filings.length > 0} lines={sendLines(year, estimate)}
                    confirmation={t("reports.incomeTax.responsibility")} onClose={close} send={send} />
      ) : null}
      {wizard && state ? (
        <IncomeTaxWizard year={year} initial={wizard.inputs ?? state.inputs} proposed={!wizard.inputs && state.proposed && Boolean(state.inputs)} fromHandover={wizard.handover}
                         childBenefitCents={state.childBenefitCents} filed={filings.length > 0}
                         onClose={() => setWizard(null)}
                         onSaved={(reply, stay) => { setState(reply); if (!stay) setWizard(null); }}
                         onSent={() => { setWizard(null); sentElsewhere(); check.clear(); }} />
      ) : null}
    </section>
  );
}
