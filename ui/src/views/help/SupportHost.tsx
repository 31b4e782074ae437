// Beside the views: the support request, the crash notice after an unclean
// end, and What's new once per release on a device.

import { useEffect, useState } from "react";
import { api } from "../../client/api";
import { takeCrashNotice } from "../../start/window";
import { t } from "../../i18n";
import { ConfirmDialog, DialogFrame } from "../../components/Dialog";
import { Button } from "../../components/Forms";
import { anyModalOpen } from "../../components/modal";
import { useStore } from "../../components/hooks";
import { registerShellAction, useShell } from "../../shell/context";
import { matchesNotes, popups, updateRequired, updates, NOTES_VERSION } from "../settings/updates";
import { SupportRequestDialog, type RequestKind } from "./SupportRequestDialog";

export const WHATS_NEW_KEY = "moraven.whats-new.v1";

/** The items up to the first title without a text. */
export function whatsNewItems(lookup: (key: string) => string = t): { title: string; text: string }[] {
  const items = [];
  for (let n = 1; ; n += 1) {
    const key = `whatsNew.item${n}.title`;
    const title = lookup(key);
    if (!title || title === key) return items;
    items.push({ title, text: lookup(`whatsNew.item${n}.text`) });
  }
}

export function whatsNewDue(version: unknown, storage: Pick<Storage, "getItem"> = localStorage): boolean {
  if (!matchesNotes(version)) return false;
  try {
    return storage.getItem(WHATS_NEW_KEY) !== NOTES_VERSION;
  } catch {
    return false;
  }
}

export function markWhatsNewSeen(storage: Pick<Storage, "setItem"> = localStorage): void {
  try {
    storage.setItem(WHATS_NEW_KEY, NOTES_VERSION);
  } catch {
    // shown again next time
  }
}

export function WhatsNewDialog({ onClose }: { onClose: () => void }) {
  return (
    <DialogFrame eyebrow={t("whatsNew.eyebrow", { version: NOTES_VERSION })} title={t("whatsNew.title")} portal onClose={onClose}
                 footer={(
                   <>
                     <Button onClick={() => void api.openChangelog().catch(() => {})}>{t("whatsNew.allChanges")}</Button>
                     <Button variant="primary" data-autofocus onClick={onClose}>{t("whatsNew.continue")}</Button>
                   </>
                 )}>
      <ul className="whats-new-list">
        {whatsNewItems().map((item) => <li key={item.title}><strong>{item.title}</strong> {item.text}</li>)}
      </ul>
    </DialogFrame>
  );
}

let crashAsked = false;

export function resetCrashNoticeForTests(): void {
  crashAsked = false;
}

export function SupportHost() {
  const shell = useShell();
  const update = useStore(updates.subscribe, updates.snapshot);
  const [request, setRequest] = useState<{ kind: RequestKind; crash: boolean } | null>(null);
  const [crash, setCrash] = useState<"asking" | "open" | "closed">(crashAsked ? "closed" : "asking");
  const [whatsNew, setWhatsNew] = useState(false);
  const blocked = updateRequired(update.status) || update.installing || update.status?.vaultUpdate === "required";

  useEffect(() => {
    if (blocked || crashAsked) return;
    crashAsked = true;
    takeCrashNotice().then((notice) => setCrash(notice === null || notice === undefined ? "closed" : "open"), () => setCrash("closed"));
  }, [blocked]);

  useEffect(() => registerShellAction("supportRequest:bug", () => setRequest({ kind: "bug", crash: false })), []);
  useEffect(() => registerShellAction("supportRequest:feature", () => setRequest({ kind: "feature", crash: false })), []);
  useEffect(() => registerShellAction("whatsNew", () => setWhatsNew(true)), []);

  const version = update.status?.version;
  useEffect(() => {
    if (blocked || crash !== "closed" || popups.shown || !whatsNewDue(version)) return;
    const timer = window.setTimeout(() => {
      if (anyModalOpen() || popups.shown || !whatsNewDue(version)) return;
      popups.shown = true;
      markWhatsNewSeen();
      setWhatsNew(true);
      const first = whatsNewItems()[0];
      if (first) {
        shell.notify(t("whatsNew.notice", { version: NOTES_VERSION, title: first.title }),
          { level: "info", important: true, target: { kind: "whatsNew" } });
      }
    }, 500);
    return () => window.clearTimeout(timer);
  }, [blocked, crash, version]); // eslint-disable-line react-hooks/exhaustive-deps

  return (
    <>
      {crash === "open" ? (
        <ConfirmDialog title={t("support.crash.title")} description={t("support.crash.description")}
                       confirmLabel={t("support.crash.report")} cancelLabel={t("support.crash.dismiss")}
                       onCancel={() => setCrash("closed")}
                       onConfirm={() => {
                         setCrash("closed");
                         setRequest({ kind: "bug", crash: true });
                       }} />
      ) : null}
      {request ? (
        <SupportRequestDialog kind={request.kind} crash={request.crash} onClose={() => setRequest(null)}
                              onSent={(id) => {
                                setRequest(null);
                                shell.notify(t("common.app.supportSent", { id: id.slice(0, 8) }),
                                  { level: "success", target: { kind: "view", view: "support" } });
                              }} />
      ) : null}
      {whatsNew ? <WhatsNewDialog onClose={() => setWhatsNew(false)} /> : null}
    </>
  );
}
