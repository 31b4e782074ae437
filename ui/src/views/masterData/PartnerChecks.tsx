// The partner form's outside lookups: the qualified confirmation of a
// foreign EU VAT ID at the tax office, and the partner's logo from its
// website or mail domain, shrunk to a small PNG.

import { useState } from "react";
import { Button } from "../../components/Forms";
import { errorText, invoke } from "../../client/invoke";
import { bytesFromDataUrl } from "../../client/files";
import { formatDate, formatDateTime } from "../../format/display";
import { t } from "../../i18n";
import type { Customer } from "../sales/document";

export interface VatConfirmation {
  valid: boolean;
  checkedAt: string;
  validFrom?: string;
  validTo?: string;
  name?: string;
  street?: string;
  postalCode?: string;
  city?: string;
}

const FIELDS = ["name", "street", "postalCode", "city"] as const;

/** A foreign VAT ID: more than two letters and digits, not German. */
export function vatCheckShown(vatId: string | undefined): boolean {
  const clean = (vatId ?? "").replace(/[^A-Za-z0-9]/g, "").toUpperCase();
  return clean.length > 2 && !clean.startsWith("DE");
}

const shownDate = (text: string) => (/^\d{4}-\d{2}-\d{2}/.test(text) ? formatDate(text.slice(0, 10)) : text);

/** What a confirmation says: qualified, valid with differing or unconfirmed fields, or not valid. */
export function vatCheckStatus(confirmation: VatConfirmation): { ok: boolean; text: string } {
  const date = formatDateTime(confirmation.checkedAt);
  if (!confirmation.valid) {
    const parts = [t("masterData.vatCheck.invalid", { date })];
    if (confirmation.validFrom && confirmation.validTo) {
      parts.push(t("masterData.vatCheck.validBetween", { from: shownDate(confirmation.validFrom), to: shownDate(confirmation.validTo) }));
    } else if (confirmation.validFrom) parts.push(t("masterData.vatCheck.validFrom", { from: shownDate(confirmation.validFrom) }));
    return { ok: false, text: parts.join(" ") };
  }
  const label = (field: (typeof FIELDS)[number]) => t(`masterData.vatCheck.field.${field}`);
  const differing = FIELDS.filter((field) => confirmation[field] === "mismatch").map(label);
  const unconfirmed = (["name", "city"] as const).filter((field) => confirmation[field] !== "match" && confirmation[field] !== "mismatch").map(label);
  if (differing.length === 0 && unconfirmed.length === 0) return { ok: true, text: t("masterData.vatCheck.qualified", { date }) };
  const parts = [t("masterData.vatCheck.valid", { date })];
  if (differing.length > 0) parts.push(t("masterData.vatCheck.differs", { fields: differing.join(", ") }));
  if (unconfirmed.length > 0) parts.push(t("masterData.vatCheck.unconfirmed", { fields: unconfirmed.join(", ") }));
  return { ok: false, text: parts.join(" ") };
}

export function VatCheck({ partner, disabled, onConfirmed, onError }: {
  partner: Customer; disabled: boolean; onConfirmed: (confirmation: VatConfirmation) => void; onError: (message: string) => void;
}) {
  const [checking, setChecking] = useState(false);
  if (!vatCheckShown(partner.vatId)) return null;
  const confirmation = partner.vatConfirmation as VatConfirmation | undefined;
  const status = confirmation ? vatCheckStatus(confirmation) : null;
  const check = async () => {
    setChecking(true);
    try {
      onConfirmed(await invoke("confirm_vat_id", { partner: partner as never }) as unknown as VatConfirmation);
    } catch (failure) {
      onError(t("masterData.vatCheck.failed", { error: errorText(failure) }));
    } finally {
      setChecking(false);
    }
  };
  return (
    <div className="master-vat-check">
      {status ? <p className={status.ok ? "callout callout-success" : "callout callout-attention"} role="status">{status.text}</p>
        : <p className="field-hint">{t("masterData.vatCheck.hint")}</p>}
      <Button disabled={disabled || checking} onClick={() => void check()}>
        {t(checking ? "masterData.vatCheck.checking" : confirmation ? "masterData.vatCheck.again" : "masterData.vatCheck.check")}
      </Button>
    </div>
  );
}

const LOGO_SIZES = [96, 64, 48];
const LOGO_MAX_BYTES = 32_768;

/** The decoded size of a base64 data URL, estimated from its length. */
export const dataUrlBytes = (url: string) => Math.floor(((url.length - url.indexOf(",") - 1) * 3) / 4);

/** Draws an image centred on a square canvas of each size in turn; the first PNG small enough is the logo. */
export async function shrinkLogo(dataUrl: string): Promise<string | null> {
  const type = /^data:([^;,]+)/.exec(dataUrl)?.[1] ?? "image/png";
  let image: ImageBitmap;
  try {
    image = await createImageBitmap(new Blob([bytesFromDataUrl(dataUrl) as BlobPart], { type }));
  } catch {
    return null;
  }
  if (!image.width || !image.height) return null;
  for (const size of LOGO_SIZES) {
    const canvas = document.createElement("canvas");
    canvas.width = size;
    canvas.height = size;
    const context = canvas.getContext("2d");
    if (!context) return null;
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = "high";
    const scale = Math.min(size / image.width, size / image.height);
    const width = image.width * scale;
    const height = image.height * scale;
    context.drawImage(image, (size - width) / 2, (size - height) / 2, width, height);
    const png = canvas.toDataURL("image/png");
    if (dataUrlBytes(png) <= LOGO_MAX_BYTES) return png;
  }
  return null;
}

/** The partner's logo found from its website or mail address, or null; a failed lookup finds none. */
export async function lookUpLogo(partner: { website?: unknown; email?: unknown }): Promise<string | null> {
  try {
    const found = await invoke("fetch_partner_logo", { website: String(partner.website ?? ""), email: String(partner.email ?? "") });
    return found ? await shrinkLogo(found) : null;
  } catch {
    return null;
  }
}

/** A new partner, or one whose website or mail changed, without a logo but with a place to look. */
export function wantsLogo(draft: Customer, record: Customer, isNew: boolean): boolean {
  if (draft.logo || !(draft.website || draft.email)) return false;
  return isNew || draft.website !== record.website || draft.email !== record.email;
}
