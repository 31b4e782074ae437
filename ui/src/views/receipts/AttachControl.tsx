// Handing in an original for a receipt that has none, or again for one whose
// file went missing from the workspace (the backend takes only the same bytes).

import { useRef } from "react";
import { Button } from "../../components/Forms";
import { t } from "../../i18n";
import type { Receipt } from "./model";
import { RECEIPT_ORIGINAL_TYPES } from "./model";

export function AttachControl({ receipt, desktop, disabled, onAttach }: {
  receipt: Receipt; desktop: boolean; disabled: boolean; onAttach?: (file: File) => void;
}) {
  const input = useRef<HTMLInputElement | null>(null);
  const camera = useRef<HTMLInputElement | null>(null);
  if (!receipt.versionEventId) return <p className="field-hint">{t("receipts.editor.attachAfterSave")}</p>;
  if (!onAttach || receipt.invoiceData) return null;
  const again = Boolean(receipt.originalPath);
  const picked = (event: React.ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (file) onAttach(file);
  };
  return (
    <div className="attach-original">
      {again ? null : <p className="field-hint">{t(desktop ? "receipts.editor.attachDesktop" : "receipts.editor.attachMobile")}</p>}
      <input ref={input} type="file" hidden accept={RECEIPT_ORIGINAL_TYPES} aria-label={t(again ? "receipts.editor.chooseAgain" : "receipts.editor.attach")}
             data-testid="attach-original-input" onChange={picked} />
      <Button disabled={disabled} onClick={() => input.current?.click()}>{t(again ? "receipts.editor.attachAgain" : "receipts.editor.attach")}</Button>
      {!again && !desktop ? (
        <>
          <input ref={camera} type="file" hidden accept="image/*" capture="environment" aria-label={t("receipts.editor.cameraOriginal")} onChange={picked} />
          <Button disabled={disabled} className="attach-camera" onClick={() => camera.current?.click()}>{t("receipts.takePhoto")}</Button>
        </>
      ) : null}
    </div>
  );
}
