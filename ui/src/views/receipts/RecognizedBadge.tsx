// The small mark beside a field whose value the document's text still holds.
// It stays out of the field's accessible name, which remains the label alone.

import { t } from "../../i18n";
import type { BadgeField } from "./badges";

export function Recognized({ field, found }: { field: BadgeField; found?: Set<BadgeField> }) {
  if (!found?.has(field)) return null;
  return <span className="chip chip-recognized" aria-hidden="true">{t(field === "currency" ? "receipts.editor.currencyRecognized" : "receipts.editor.recognized")}</span>;
}
