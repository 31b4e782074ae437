// What the unsaved-changes guards of the documents and the invoice profile
// compare and keep: the profile without its logo, and the logo only when it
// changed (logos are large and rarely edited).

import type { InvoiceProfile } from "../../documents/model";

/** The logo as tracked: left out while unchanged, null once removed. */
export type TrackedLogo = string | null | undefined;

export function splitLogo<P extends Pick<InvoiceProfile, "logoDataUrl">>(profile: P, openedLogo: string | undefined): { profile: Omit<P, "logoDataUrl">; logo: TrackedLogo } {
  const { logoDataUrl, ...rest } = profile;
  return { profile: rest, logo: logoDataUrl === openedLogo ? undefined : logoDataUrl ?? null };
}

export function joinLogo<P extends object>(profile: P, logo: TrackedLogo, openedLogo: string | undefined): P & { logoDataUrl?: string } {
  const kept = logo === undefined ? openedLogo : logo ?? undefined;
  return kept === undefined ? profile : { ...profile, logoDataUrl: kept };
}
