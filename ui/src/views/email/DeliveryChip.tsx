// The chip of a document's newest delivery attempt: a mail or a reminder
// letter, sent, handed over or failed.

import { formatDateTime } from "../../format/display";
import { t } from "../../i18n";
import type { Attempt } from "./dispatch";

const TONES: Record<Attempt["status"], string> = { sent: "done", prepared: "due", failed: "urgent" };
const KEYS: Record<"email" | "reminder" | "dunning", Record<Attempt["status"], string>> = {
  email: { sent: "invoices.composer.emailSent", prepared: "invoices.composer.emailPrepared", failed: "invoices.composer.emailFailed" },
  reminder: { sent: "invoices.composer.reminderSent", prepared: "invoices.composer.reminderPrepared", failed: "invoices.composer.reminderFailed" },
  dunning: { sent: "invoices.composer.dunningSent", prepared: "invoices.composer.dunningPrepared", failed: "invoices.composer.dunningFailed" },
};

/** The text of an attempt: a mail, or a reminder letter by its kind, and its state. */
export function deliveryChipKey(attempt: Attempt): string | null {
  const kind = attempt.type !== "reminder" ? "email" : attempt.reminderKind === "dunning" ? "dunning" : "reminder";
  return KEYS[kind][attempt.status] ?? null;
}

export function newestAttempt(history: unknown[] | undefined): Attempt | null {
  const attempts = (history ?? []) as Attempt[];
  return attempts.reduce<Attempt | null>((newest, entry) => (!newest || entry.createdAt > newest.createdAt ? entry : newest), null);
}

export function DeliveryChip({ history }: { history: unknown[] | undefined }) {
  const attempt = newestAttempt(history);
  const key = attempt ? deliveryChipKey(attempt) : null;
  if (!attempt || !key) return null;
  return <span className={`chip chip-${TONES[attempt.status]}`} title={formatDateTime(attempt.createdAt)}>{t(key)}</span>;
}
