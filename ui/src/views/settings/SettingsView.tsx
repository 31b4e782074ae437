// The settings view: the overview of the sections with their status lines,
// and the chosen section beside it (wide) or alone (narrow).

import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { api } from "../../client/api";
import { t } from "../../i18n";
import { PageHeader } from "../../components/Forms";
import { Icon } from "../../components/Icon";
import { useStore } from "../../components/hooks";
import { usePrivacy, useShell } from "../../shell/context";
import { DataSection } from "../data/DataSection";
import { GeneralSection } from "./GeneralSection";
import { EmailSection, InvoicingSection, datevMissing } from "./InvoicingSection";
import { StorageSection } from "./StorageSection";
import { updates } from "./updates";

export const SECTIONS = ["general", "invoicing", "email", "storage", "data"] as const;
export type SectionId = (typeof SECTIONS)[number];
export const WIDE_PX = 760;

function useWidth(): [React.RefObject<HTMLElement | null>, number] {
  const ref = useRef<HTMLElement | null>(null);
  const [width, setWidth] = useState(() => window.innerWidth);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = () => setWidth(element.getBoundingClientRect().width || window.innerWidth);
    measure();
    if (typeof ResizeObserver === "undefined") {
      window.addEventListener("resize", measure);
      return () => window.removeEventListener("resize", measure);
    }
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return [ref, width];
}

interface Status {
  text: string;
  attention?: boolean;
}

function useStatuses(mailCount: number | null | "locked"): Record<SectionId, Status> {
  const { snapshot } = useShell();
  const privacy = usePrivacy();
  const update = useStore(updates.subscribe, updates.snapshot);
  const settings = snapshot.settings;
  const profile = settings.invoiceProfile;
  const sync = snapshot.sync ?? {};
  const trash = Array.isArray(snapshot.trash) ? snapshot.trash.length : 0;
  return {
    general: update.available
      ? { text: t("settings.overview.updateAvailable", { version: update.available.version }), attention: true }
      : { text: `${t(`settings.theme.${settings.theme ?? "system"}`)} · ${settings.defaultCurrency ?? "EUR"}` },
    invoicing: !profile ? { text: t("settings.overview.invoiceProfileMissing"), attention: true }
      : datevMissing(snapshot) ? { text: t("settings.datevMissing"), attention: true }
        : { text: profile.sender?.name?.trim() || t("settings.overview.invoiceProfileSet") },
    email: mailCount === "locked" ? { text: t("settings.overview.mailLocked"), attention: true }
      : { text: !mailCount ? t("settings.overview.noMailAccount") : t("settings.overview.mailAccounts", { count: mailCount }) },
    storage: snapshot.storage?.cloudSynced ? { text: t("settings.storage.cloudSynced"), attention: true }
      : sync.provider || sync.location
        ? ((sync.conflicts ?? 0) > 0 ? { text: t("settings.overview.conflicts", { count: sync.conflicts ?? 0 }), attention: true }
          : { text: t("settings.overview.syncVia", { name: sync.provider ?? t("settings.vault.folderVault") }) })
        : { text: t("settings.overview.deviceOnly") },
    data: snapshot.storage?.writable === false ? { text: t("settings.overview.writeTestFailed"), attention: true }
      : { text: privacy ? "••••••" : `${t("common.receipts", { count: snapshot.receiptCount ?? 0 })} · ${trash > 0
        ? t("settings.overview.inTrash", { count: trash }) : t("settings.overview.trashEmpty")}` },
  };
}

export function SettingsView() {
  const shell = useShell();
  const [ref, width] = useWidth();
  const [desktop, setDesktop] = useState(false);
  const [mailCount, setMailCount] = useState<number | null | "locked">(null);
  useEffect(() => {
    api.cloudCapabilities().then((capabilities) => setDesktop(Boolean(capabilities.desktop)), () => {});
    api.mailAccountsStatus().then((status) => setMailCount(Array.isArray(status.accounts) ? status.accounts.length : 0),
      () => setMailCount("locked"));
  }, []);
  const statuses = useStatuses(mailCount);
  const wide = width >= WIDE_PX;
  const chosen = SECTIONS.find((id) => id === shell.section) ?? null;
  const shown: SectionId | null = chosen ?? (wide ? "general" : null);

  const content: Record<SectionId, () => ReactNode> = {
    general: () => <GeneralSection />,
    invoicing: () => <InvoicingSection />,
    email: () => <EmailSection />,
    storage: () => <StorageSection desktop={desktop} />,
    data: () => <DataSection />,
  };

  const overview = (
    <nav className="settings-nav" aria-label={t("settings.overview.label")}>
      {SECTIONS.map((id) => (
        <button key={id} type="button" className="settings-nav-item" aria-current={shown === id ? "page" : undefined}
                onClick={() => shell.navigate("settings", id)}>
          <span className="settings-nav-label">{t(`settings.sections.${id}`)}</span>
          <span className={statuses[id].attention ? "settings-nav-status attention" : "settings-nav-status"}>
            {statuses[id].attention ? <Icon name="alert" size={14} /> : null} {statuses[id].text}
          </span>
        </button>
      ))}
      <button type="button" className="settings-nav-item" onClick={() => shell.navigate("support")}>
        <span className="settings-nav-label">{t("common.nav.support")}</span>
        <span className="settings-nav-status">{t("settings.overview.supportDescription")}</span>
      </button>
    </nav>
  );

  const section = shown ? (
    <section className="settings-section" aria-labelledby="settings-section-title">
      <header className="page-header">
        {!wide ? (
          <button type="button" className="quiet-button back-button" aria-label={t("settings.back")}
                  onClick={() => shell.navigate("settings", null)}>‹ {t("settings.title")}</button>
        ) : null}
        <h1 id="settings-section-title">{t(`settings.sections.${shown}`)}</h1>
        <p className="page-status">{t(`settings.sections.${shown}Description`)}</p>
      </header>
      {content[shown]()}
    </section>
  ) : null;

  return (
    <div ref={ref as React.RefObject<HTMLDivElement>} className={wide ? "settings-view wide" : "settings-view"}>
      {wide ? (
        <>
          <div className="settings-overview"><PageHeader title={t("settings.title")} />{overview}</div>
          {section}
        </>
      ) : shown ? section : (
        <><PageHeader title={t("common.nav.settings")} />{overview}</>
      )}
    </div>
  );
}
