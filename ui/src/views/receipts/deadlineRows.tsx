// The tax deadlines in the inbox: the due ones as rows beside the receipts
// (overdue ones among the overdue), the next one as a card, and their number
// on the inbox's badge. Hiding one stores its key among the hidden hints.

import { useEffect, useState } from "react";
import type { Rec } from "../../client/commands";
import { errorText, invoke } from "../../client/invoke";
import { ConfirmDialog } from "../../components/Dialog";
import { Button } from "../../components/Forms";
import { ListRow, type RowAction } from "../../components/Lists";
import { formatMoneyCents } from "../../format/display";
import { currentLocale, t } from "../../i18n";
import { usePrivacy, useReadOnly, useShell } from "../../shell/context";
import { calendarChip, deadlineDateLine, deadlineTitle, placeOf, type Deadline } from "../reports/TaxCalendar";

export interface DueDeadlines {
  due: Deadline[];
  next: Deadline | null;
}

const NONE: DueDeadlines = { due: [], next: null };

/** The due deadlines and the next one, asked again with the data and the day; a failure is noted and shows nothing. */
export function useDueDeadlines(): DueDeadlines {
  const shell = useShell();
  const [answer, setAnswer] = useState<DueDeadlines>(NONE);
  useEffect(() => {
    let current = true;
    invoke("tax_deadlines", {}).then((found) => current && setAnswer({ due: (found.due ?? []) as unknown as Deadline[], next: (found.next ?? null) as unknown as Deadline | null }),
      (failure) => {
        if (!current) return;
        setAnswer(NONE);
        invoke("record_diagnostic_event", { input: { level: "error", area: "tax", action: "tax-deadlines", message: errorText(failure) } }).catch(() => {});
      });
    return () => {
      current = false;
    };
  }, [shell.dataVersion, shell.today]);
  return answer;
}

/** Opens a deadline where it is dealt with: the VAT tab, the year tab or the calendar of "Steuern", brought into view. */
export function openDeadline(navigate: (view: string, section?: string | null) => void, deadline: Deadline): void {
  navigate("reports", placeOf(deadline.kind));
}

const openLabel = (deadline: Deadline) => {
  const place = placeOf(deadline.kind);
  return t(place === "vat" ? "due.deadline.open" : place === "year" ? "reports.calendar.openReturn" : "due.deadline.openCalendar");
};

export function DeadlineRow({ deadline }: { deadline: Deadline }) {
  const shell = useShell();
  const readOnly = useReadOnly();
  const privacy = usePrivacy();
  const [asking, setAsking] = useState(false);
  const title = deadlineTitle(deadline);
  const chip = calendarChip(deadline, shell.today);
  const hide = async () => {
    const profile = (shell.snapshot.settings.accountingProfile ?? {}) as Rec & { hiddenHints?: string[] };
    const hidden = [...(profile.hiddenHints ?? []).filter((key) => key !== deadline.key), deadline.key];
    try {
      await shell.apply(invoke("update_settings", {
        settings: { storageRoot: shell.snapshot.settings.storageRoot, accountingProfile: { ...profile, hiddenHints: hidden }, accountingProfileBase: profile },
      }));
      setAsking(false);
    } catch (failure) {
      shell.notify(errorText(failure), { level: "error" });
    }
  };
  const actions: RowAction[] = readOnly ? [] : [{ label: t("due.deadline.hide"), onSelect: () => setAsking(true) }];
  return (
    <ListRow actions={actions} label={title} className="receipt-row inbox-hint-row">
      <span className="receipt-row-main">
        <span className="receipt-row-title">{title}</span>
        <span className="receipt-row-detail">{deadlineDateLine(deadline)}</span>
      </span>
      {chip ? <span className={`chip chip-${chip.tone}`}>{chip.text}</span> : null}
      {deadline.cents != null ? <span className="receipt-row-amount">{privacy ? "••••" : formatMoneyCents(deadline.cents)}</span> : null}
      <span className="inbox-hint-actions">
        <Button onClick={() => openDeadline(shell.navigate, deadline)}>{openLabel(deadline)}</Button>
      </span>
      {asking ? (
        <ConfirmDialog title={t("due.deadline.hideTitle")} confirmLabel={t("due.deadline.hide")}
                       description={t(placeOf(deadline.kind) === "vat" ? "due.deadline.hideDescription" : "due.deadline.hideCalendarDescription")}
                       onConfirm={() => void hide()} onCancel={() => setAsking(false)} />
      ) : null}
    </ListRow>
  );
}

/** The next deadline's card beside the inbox's sums. */
export function NextDeadlineCard({ deadline }: { deadline: Deadline }) {
  const shell = useShell();
  const day = new Intl.DateTimeFormat(currentLocale(), { day: "numeric", month: "long" }).format(new Date(`${deadline.date}T12:00:00`));
  return (
    <div className="summary-card">
      <span className="summary-card-label">{t("receipts.inbox.nextDeadline")}</span>
      <strong className="summary-card-amount">{day}</strong>
      <span className="summary-card-detail">{deadlineTitle(deadline)}</span>
      <Button onClick={() => openDeadline(shell.navigate, deadline)}>{openLabel(deadline)}</Button>
    </div>
  );
}

/** Due deadlines count on the inbox's badge wherever the person is. */
export function DeadlineTaskCount() {
  const shell = useShell();
  const { due } = useDueDeadlines();
  useEffect(() => {
    shell.setTaskCount("deadlines", due.length);
  }, [due.length]); // eslint-disable-line react-hooks/exhaustive-deps
  return null;
}
