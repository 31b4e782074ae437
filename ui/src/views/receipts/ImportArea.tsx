// The import area of the inbox: a drop zone and the file button; on narrow
// windows the files button and the two photo sources.
import { useRef } from "react";
import { useMediaQuery } from "../../components/hooks";
import { Button } from "../../components/Forms";
import { t } from "../../i18n";
import { useReceiptWorkflow } from "./WorkflowHost";

export function ImportArea({ large }: { large: boolean }) {
  const { dragging, pick, running, capture } = useReceiptWorkflow();
  const narrow = useMediaQuery("(max-width: 720px)");
  const camera = useRef<HTMLInputElement | null>(null);
  const library = useRef<HTMLInputElement | null>(null);
  const photos = (separate: boolean) => (event: React.ChangeEvent<HTMLInputElement>) => {
    const files = [...(event.target.files ?? [])];
    event.target.value = "";
    if (files.length) capture(files, separate);
  };
  return (
    <div className={["import-area", large ? "large" : "compact", dragging ? "dragging" : ""].filter(Boolean).join(" ")} data-testid="import-area">
      <strong>{dragging ? t("receipts.import.dropNow") : t("receipts.import.title")}</strong>
      <span>{narrow ? t("receipts.import.hintMobile") : t("receipts.import.hint")}</span>
      {narrow ? (
        <div className="import-sources">
          <Button disabled={running} onClick={pick}>{t("receipts.import.files")}</Button>
          <Button variant="primary" disabled={running} onClick={() => camera.current?.click()}>{t("receipts.takePhoto")}</Button>
          <Button disabled={running} onClick={() => library.current?.click()}>{t("receipts.import.library")}</Button>
          <input ref={camera} type="file" hidden multiple accept="image/*" capture="environment" data-testid="photo-camera-input" onChange={photos(false)} />
          <input ref={library} type="file" hidden multiple accept="image/*" data-testid="photo-library-input" onChange={photos(true)} />
        </div>
      ) : <Button variant="primary" disabled={running} onClick={pick}>{t("receipts.import.choose")}</Button>}
    </div>
  );
}
