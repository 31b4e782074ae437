// Another view asks to open the accounting profile at one of its fields (an
// open point of the EÜR or of the accounting package names the field). The
// request waits here until the invoicing settings take it.

let pending: string | null = null;

/** The field as the profile's marks name it: the field, or the field and its category or tax case ("categoryAccounts/Büro"). */
export function requestProfileField(field: { field: string; category?: string | null; taxCase?: string | null }): void {
  const part = field.category ?? field.taxCase;
  pending = part ? `${field.field}/${part}` : field.field;
}

/** The waiting request, taken once. */
export function takeProfileFieldRequest(): string | null {
  const field = pending;
  pending = null;
  return field;
}

/** Brings the marked field (or the first one of that name) into view and focuses its control. */
export function focusProfileField(root: ParentNode, field: string): void {
  const marks = [...root.querySelectorAll<HTMLElement>("[data-field]")];
  const base = field.split("/")[0]!;
  const mark = marks.find((element) => element.dataset.field === field) ?? marks.find((element) => element.dataset.field === base)
    ?? marks.find((element) => element.dataset.field?.startsWith(`${base}/`));
  if (!mark) return;
  mark.scrollIntoView?.({ block: "center" });
  mark.querySelector<HTMLElement>("input, select, textarea, button")?.focus();
}
