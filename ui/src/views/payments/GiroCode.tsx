// The payment code of an open bill in euros: the credit-transfer QR symbol
// for the vendor's IBAN, drawn as SVG, with the IBAN and reference beside it.

import { epcPaymentQrText, qrCodePath } from "../../documents/paymentCode";
import { t } from "../../i18n";

export interface GiroCodeProps {
  vendor: string;
  /** The partner's IBAN, else the one stated on the receipt. */
  iban: string;
  scanned: boolean;
  openCents: number;
  reference: string;
}

export function GiroCode({ vendor, iban, scanned, openCents, reference }: GiroCodeProps) {
  const text = epcPaymentQrText({ name: vendor, iban, bic: "", amount: openCents / 100, reference });
  if (!text) return null;
  const { size, path } = qrCodePath(text);
  const quiet = 4;
  return (
    <details className="payment-giro">
      <summary>{t("payments.giro.title")}</summary>
      <div className="payment-giro-body">
        <svg role="img" aria-label={t("payments.giro.code")} viewBox={`${-quiet} ${-quiet} ${size + 2 * quiet} ${size + 2 * quiet}`}
             width="176" height="176" shapeRendering="crispEdges">
          <rect x={-quiet} y={-quiet} width={size + 2 * quiet} height={size + 2 * quiet} fill="#ffffff" />
          <path d={path} fill="#000000" />
        </svg>
        <div>
          <p>{t("payments.giro.iban", { iban: iban.replace(/\s+/g, "").replace(/(.{4})(?=.)/g, "$1 ") })}</p>
          {reference ? <p>{t("payments.giro.reference", { reference })}</p> : null}
          <p className="field-hint">{t("payments.giro.hint")}</p>
          {scanned ? <p className="field-hint">{t("payments.giro.scannedIban")}</p> : null}
        </div>
      </div>
    </details>
  );
}
