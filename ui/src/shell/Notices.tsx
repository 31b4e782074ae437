// The bell, the notification history and the toast.

import { useCallback, useEffect, useRef, useState } from "react";
import { t } from "../i18n";
import { formatDateTime } from "../format/display";
import { useStore } from "../components/hooks";
import { noticeDestination, type NoticeEvent, type NoticeTarget, type NotificationCentre } from "../notifications/centre";
import { badgeText } from "./navigation";
import { Icon } from "../components/Icon";

export const TOAST_MS = 5000;

const PROVIDER_NAMES: Record<string, string> = {
  dropbox: "Dropbox",
  googleDrive: "Google Drive",
  webdav: "Nextcloud / WebDAV",
  icloudDrive: "iCloud Drive",
};

export function sourceLine(notice: NoticeEvent): string {
  const source = notice.area === "cloud" ? t("common.notifications.cloud")
    : notice.area === "app" ? t("common.notifications.app")
      : notice.level === "error" ? t("common.notifications.error") : t("common.notifications.notice");
  if (!notice.provider) return source;
  const provider = notice.provider === "folderVault" ? t("common.notifications.folderVault") : (PROVIDER_NAMES[notice.provider] ?? notice.provider);
  return `${source} · ${provider}`;
}

const LEVEL_ICONS = { error: "alert", success: "check", info: "info" } as const;

function LevelIcon({ level }: { level: string }) {
  return <span className={`level-icon level-${level}`} aria-hidden="true"><Icon name={LEVEL_ICONS[level as keyof typeof LEVEL_ICONS] ?? "info"} size={14} /></span>;
}

export function NotificationBell({ centre }: { centre: NotificationCentre }) {
  const state = useStore(centre.subscribe, centre.snapshot);
  const button = useRef<HTMLButtonElement | null>(null);
  const label = state.unreadCount > 0 ? t("common.notifications.openUnread", { count: state.unreadCount }) : t("common.notifications.open");
  return (
    <button ref={button} type="button" className="icon-button form-control notification-trigger" aria-label={label} title={label}
            aria-expanded={state.open}
            onClick={() => {
              button.current?.focus({ preventScroll: true });
              centre.toggle();
            }}>
      <Icon name="bell" />
      {state.unreadCount > 0 ? <span className="badge" aria-hidden="true">{badgeText(state.unreadCount)}</span> : null}
    </button>
  );
}

export function NotificationHistory({ centre, onActivate }: { centre: NotificationCentre; onActivate: (notice: NoticeEvent, target: NoticeTarget) => void }) {
  const state = useStore(centre.subscribe, centre.snapshot);
  const panel = useRef<HTMLElement | null>(null);
  useEffect(() => {
    if (!state.open) return;
    const outside = (event: PointerEvent) => {
      const target = event.target as Element;
      if (!panel.current?.contains(target) && !target.closest?.(".notification-trigger")) centre.close();
    };
    const escape = (event: KeyboardEvent) => {
      if (event.key === "Escape") centre.close();
    };
    document.addEventListener("pointerdown", outside, true);
    document.addEventListener("keydown", escape);
    return () => {
      document.removeEventListener("pointerdown", outside, true);
      document.removeEventListener("keydown", escape);
    };
  }, [state.open, centre]);
  if (!state.open) return null;
  return (
    <section ref={panel} className="notification-popover" role="dialog" aria-label={t("common.notifications.history")}>
      <header>
        <div>
          <h2>{t("common.notifications.title")}</h2>
          <p>{t("common.notifications.subtitle")}</p>
        </div>
        {state.unreadCount > 0 ? (
          <button type="button" className="quiet-button form-control" onClick={() => centre.markAllRead()}>{t("common.notifications.markAllRead")}</button>
        ) : null}
        <button type="button" className="icon-button form-control" aria-label={t("common.notifications.close")} onClick={() => centre.close()}><Icon name="close" /></button>
      </header>
      {state.events.length === 0 ? <p className="notification-empty">{t("common.notifications.empty")}</p> : (
        <ul className="notification-list">
          {state.events.map((notice) => {
            const read = state.readEventIds.has(notice.id);
            const target = noticeDestination(notice);
            const message = notice.message || t("common.notifications.unnamed");
            return (
              <li key={notice.id} className={read ? "notification-entry" : "notification-entry unread"}>
                <LevelIcon level={notice.level} />
                <div className="notification-body">
                  <p className="notification-source">{sourceLine(notice)} · <time dateTime={notice.occurredAt}>{formatDateTime(notice.occurredAt)}</time></p>
                  {target ? (
                    <button type="button" className="link-button" onClick={() => onActivate(notice, target)}>{message}</button>
                  ) : <p>{message}</p>}
                  {notice.operationId ? <p className="notification-operation">{t("common.notifications.operation", { id: notice.operationId.slice(0, 8) })}</p> : null}
                </div>
                {read ? <span className="notification-read">{t("common.notifications.read")}</span> : (
                  <button type="button" className="quiet-button form-control" onClick={() => centre.markRead(notice.id)}>{t("common.notifications.markRead")}</button>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

/** The toast's countdown: pauses while hovered or focused, keeps the time left. */
export function useCountdown(key: string | null, duration: number, onEnd: () => void) {
  const [paused, setPausedState] = useState({ hover: false, focus: false });
  const left = useRef(duration);
  const started = useRef(0);
  const end = useRef(onEnd);
  end.current = onEnd;
  useEffect(() => {
    left.current = duration;
    setPausedState({ hover: false, focus: false });
  }, [key, duration]);
  const running = key !== null && !paused.hover && !paused.focus;
  useEffect(() => {
    if (!running) return;
    started.current = Date.now();
    const timer = window.setTimeout(() => end.current(), left.current);
    return () => {
      window.clearTimeout(timer);
      left.current = Math.max(0, left.current - (Date.now() - started.current));
    };
  }, [running, key]);
  const setPaused = useCallback((what: "hover" | "focus", on: boolean) => setPausedState((p) => ({ ...p, [what]: on })), []);
  return { running, setPaused };
}

export function Toast({ centre, onActivate }: { centre: NotificationCentre; onActivate: (notice: NoticeEvent, target: NoticeTarget) => void }) {
  const state = useStore(centre.subscribe, centre.snapshot);
  const toast = state.toast;
  const { running, setPaused } = useCountdown(toast?.id ?? null, TOAST_MS, () => centre.dismissToast());
  if (!toast) return null;
  const target = noticeDestination(toast);
  return (
    <div className={`toast toast-${toast.level}`} role={toast.level === "error" ? "alert" : "status"}
         onMouseEnter={() => setPaused("hover", true)} onMouseLeave={() => setPaused("hover", false)}
         onFocus={() => setPaused("focus", true)}
         onBlur={(event) => {
           if (!event.currentTarget.contains(event.relatedTarget as Node)) setPaused("focus", false);
         }}>
      <LevelIcon level={toast.level} />
      {target ? <button type="button" className="link-button" onClick={() => onActivate(toast, target)}>{toast.message}</button>
        : <p>{toast.message}</p>}
      <button type="button" className="icon-button form-control toast-close" aria-label={t("common.notifications.closeToast")}
              onClick={() => centre.dismissToast()}>
        <svg viewBox="0 0 24 24" aria-hidden="true" className={running ? "countdown running" : "countdown"}
             style={{ ["--toast-ms" as string]: `${TOAST_MS}ms` }}>
          <circle cx="12" cy="12" r="10" />
        </svg>
        <Icon name="close" size={14} />
      </button>
    </div>
  );
}
