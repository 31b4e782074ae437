// The "Demnächst" list under the inbox.
import { useMemo, useState } from "react";
import { formatDate, formatMoneyCents } from "../../format/display";
import { t } from "../../i18n";
import { usePrivacy, useShell } from "../../shell/context";
import { cleanRequest, useReceiptPage } from "./listController";
import { UPCOMING_DAYS, upcomingItems } from "./upcoming";

const DUE_REQUEST = cleanRequest({ dueOnly: true, includePayments: true, page: 0, pageSize: 1000, search: "" });

export function UpcomingList() {
  const shell = useShell();
  const privacy = usePrivacy();
  const [failed, setFailed] = useState(false);
  const { page, current } = useReceiptPage(DUE_REQUEST, `${shell.dataVersion}\u0000${shell.today}`, () => setFailed(true));
  const items = useMemo(() => upcomingItems(page.items, shell.today), [page.items, shell.today]);
  if (!current) return null;
  return (
    <section className="upcoming-list" aria-labelledby="upcoming-title">
      <h2 id="upcoming-title" className="inbox-group-heading">{t("due.upcoming.title")}
        <span className="group-count">{t("due.upcoming.days", { count: UPCOMING_DAYS })}</span></h2>
      {failed ? <p role="alert">{t("due.upcoming.loadFailed")}</p> : null}
      {items.length === 0 ? <p className="field-hint">{t("due.upcoming.none", { count: UPCOMING_DAYS })}</p> : items.map((item) => (
        <button key={`${item.kind}-${item.id}`} type="button" className="list-row upcoming-row" onClick={() => void shell.openReceipt(item.id)}>
          <span className="receipt-row-main">
            <span className="receipt-row-title">{item.name || t("receipts.noPartner")}</span>
            <span className="receipt-row-detail">
              {item.kind === "instalment" ? `${t("due.instalment")} · ${item.lender ?? ""}` : t(`due.${item.kind}`)}
            </span>
          </span>
          <span className="chip chip-open">{item.date ? t("due.dueOn", { date: formatDate(item.date) }) : t("due.dueMissing")}</span>
          <span className="receipt-row-amount">{privacy ? "••••" : `${item.income ? "+" : "−"}${formatMoneyCents(item.amountCents, item.currency)}`}</span>
        </button>
      ))}
    </section>
  );
}
