// Starting a new invoice series: its first invoice date and its rhythm.

import { useState } from "react";
import { DialogFrame } from "../../components/Dialog";
import { Button, Field, Select, TextInput } from "../../components/Forms";
import { t } from "../../i18n";
import type { Interval } from "../sales/copies";

const INTERVALS: Interval[] = ["monthly", "quarterly", "yearly"];

export function SeriesDialog({ today, onStart, onClose }: { today: string; onStart: (date: string, interval: Interval) => void; onClose: () => void }) {
  const [date, setDate] = useState(today);
  const [interval, setInterval] = useState<Interval>("monthly");
  return (
    <DialogFrame portal title={t("finance.series.new")} closeLabel={t("common.confirm.cancel")} onClose={onClose}
                 form={{ onSubmit: (event) => {
                   event.preventDefault();
                   if (date) onStart(date, interval);
                 } }}
                 footer={(
                   <>
                     <Button onClick={onClose}>{t("common.confirm.cancel")}</Button>
                     <Button type="submit" variant="primary" disabled={!date}>{t("finance.series.start")}</Button>
                   </>
                 )}>
      <Field label={t("finance.series.firstDate")}>{(id) => (
        <TextInput id={id} type="date" required value={date} onChange={(event) => setDate(event.target.value)} />
      )}</Field>
      <Field label={t("finance.series.rhythm")}>{(id) => (
        <Select id={id} value={interval} onChange={(event) => setInterval(event.target.value as Interval)}>
          {INTERVALS.map((value) => <option key={value} value={value}>{t(`common.rhythm.${value}`)}</option>)}
        </Select>
      )}</Field>
    </DialogFrame>
  );
}
