// List building blocks: the row with its action menu and list keys, paging,
// filter selects, the year-period filter, the empty state and the theme.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { invoke } from "../client/invoke";
import type { ThemeSetting } from "../client/commands";
import { t } from "../i18n";
import { formatNumber } from "../format/display";
import { matchesShortcut, shortcutAria, shortcutLabel, type ShortcutAction } from "../shortcuts/shortcuts";
import { isTextEntry } from "./modal";
import { NumberField } from "./NumberField";
import { watchRow } from "./fold";
import { Icon } from "./Icon";
import { useId } from "./hooks";

export interface RowAction {
  label: string;
  icon?: ReactNode;
  onSelect: () => void;
  shortcut?: Extract<ShortcutAction, "listPreview" | "listDelete">;
  danger?: boolean;
  disabled?: boolean;
}

export const LONG_PRESS_MS = 550;
export const LONG_PRESS_SLOP = 10;

interface MenuPlace {
  x: number;
  y: number;
}

function RowMenu({ actions, place, onClose, onChoose }: {
  actions: RowAction[]; place: MenuPlace; onClose: (refocus: boolean) => void; onChoose: (action: RowAction) => void;
}) {
  const menu = useRef<HTMLDivElement | null>(null);
  const [position, setPosition] = useState(place);
  useLayoutEffect(() => {
    const element = menu.current;
    if (!element) return;
    const box = element.getBoundingClientRect();
    const margin = 8;
    const x = Math.min(Math.max(margin, place.x), Math.max(margin, window.innerWidth - box.width - margin));
    const y = Math.min(Math.max(margin, place.y), Math.max(margin, window.innerHeight - box.height - margin));
    setPosition({ x, y });
    element.querySelector<HTMLButtonElement>("button:not(:disabled)")?.focus({ preventScroll: true });
  }, [place]);
  useEffect(() => {
    const outside = (event: PointerEvent) => {
      const target = event.target as Element;
      if (!menu.current?.contains(target) && !target.closest?.("[data-row-menu-trigger]")) onClose(false);
    };
    const away = () => onClose(false);
    document.addEventListener("pointerdown", outside, true);
    window.addEventListener("resize", away);
    window.addEventListener("scroll", away, true);
    return () => {
      document.removeEventListener("pointerdown", outside, true);
      window.removeEventListener("resize", away);
      window.removeEventListener("scroll", away, true);
    };
  }, [onClose]);
  const onKey = (event: React.KeyboardEvent) => {
    const items = [...(menu.current?.querySelectorAll<HTMLButtonElement>("button:not(:disabled)") ?? [])];
    const index = items.indexOf(document.activeElement as HTMLButtonElement);
    let next = -1;
    if (event.key === "ArrowDown") next = (index + 1) % items.length;
    else if (event.key === "ArrowUp") next = (index - 1 + items.length) % items.length;
    else if (event.key === "Home") next = 0;
    else if (event.key === "End") next = items.length - 1;
    else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      onClose(true);
      return;
    }
    if (next >= 0 && items.length > 0) {
      event.preventDefault();
      items[next]!.focus();
    }
  };
  return createPortal(
    <div ref={menu} role="menu" className="row-menu" style={{ left: position.x, top: position.y }} onKeyDown={onKey}>
      {actions.map((action, index) => (
        <button key={index} type="button" role="menuitem" disabled={action.disabled}
                className={action.danger ? "row-menu-item danger" : "row-menu-item"}
                aria-keyshortcuts={action.shortcut ? shortcutAria(action.shortcut) : undefined}
                onClick={() => onChoose(action)}>
          {action.icon ? <span className="row-menu-icon" aria-hidden="true">{action.icon}</span> : null}
          <span>{action.label}</span>
          {action.shortcut ? <kbd>{shortcutLabel(action.shortcut)}</kbd> : null}
        </button>
      ))}
    </div>,
    document.body,
  );
}

/** The list rows that belong together with `row`: the same dialog, or none. */
function siblingRows(row: HTMLElement): HTMLElement[] {
  const dialog = row.closest('[role="dialog"], [role="alertdialog"]');
  return [...document.querySelectorAll<HTMLElement>("[data-list-row]")]
    .filter((candidate) => candidate.closest('[role="dialog"], [role="alertdialog"]') === dialog);
}

export function ListRow({ actions, label, className, children }: {
  actions: RowAction[]; label: string; className?: string; children?: ReactNode;
}) {
  const row = useRef<HTMLFieldSetElement | null>(null);
  const trigger = useRef<HTMLButtonElement | null>(null);
  const [menu, setMenu] = useState<MenuPlace | null>(null);
  const press = useRef<{ x: number; y: number; timer: number } | null>(null);
  const swallowClick = useRef(false);

  const close = useCallback((refocus: boolean) => {
    setMenu(null);
    if (refocus) trigger.current?.focus({ preventScroll: true });
  }, []);

  const runAction = (action: RowAction) => {
    if (row.current) watchRow(row.current);
    action.onSelect();
  };

  const openAtTrigger = () => {
    const box = trigger.current!.getBoundingClientRect();
    setMenu({ x: box.right - 210, y: box.bottom + 6 });
  };

  const onKeyDown = (event: React.KeyboardEvent<HTMLFieldSetElement>) => {
    const target = event.target as HTMLElement;
    if (isTextEntry(target) || target.closest('[role="menu"]')) return;
    const element = row.current!;
    if (matchesShortcut(event, "listMove")) {
      const rows = siblingRows(element);
      const index = rows.indexOf(element);
      const next = rows[event.key === "ArrowUp" ? index - 1 : index + 1];
      if (next) {
        event.preventDefault();
        next.querySelector<HTMLElement>("button")?.focus();
      }
      return;
    }
    const firstButton = element.querySelector("button");
    const shortcut = matchesShortcut(event, "listDelete") ? "listDelete"
      : matchesShortcut(event, "listPreview") && target === firstButton ? "listPreview" : null;
    if (!shortcut) return;
    const action = actions.find((a) => a.shortcut === shortcut && !a.disabled);
    if (!action) return;
    event.preventDefault();
    runAction(action);
  };

  const endPress = () => {
    if (press.current) window.clearTimeout(press.current.timer);
    press.current = null;
  };

  return (
    <fieldset ref={row} data-list-row="" className={["list-row", className].filter(Boolean).join(" ")} onKeyDown={onKeyDown}
              onClickCapture={(event) => {
                if (swallowClick.current) {
                  swallowClick.current = false;
                  event.preventDefault();
                  event.stopPropagation();
                }
              }}
              onClick={() => row.current && watchRow(row.current)}
              onContextMenu={(event) => {
                event.preventDefault();
                setMenu({ x: event.clientX, y: event.clientY });
              }}
              onPointerDown={(event) => {
                if (event.pointerType !== "touch" && event.pointerType !== "pen") return;
                const { clientX: x, clientY: y } = event;
                endPress();
                press.current = {
                  x, y,
                  timer: window.setTimeout(() => {
                    press.current = null;
                    swallowClick.current = true;
                    setMenu({ x, y });
                  }, LONG_PRESS_MS),
                };
              }}
              onPointerMove={(event) => {
                const start = press.current;
                if (start && (Math.abs(event.clientX - start.x) > LONG_PRESS_SLOP || Math.abs(event.clientY - start.y) > LONG_PRESS_SLOP)) endPress();
              }}
              onPointerUp={endPress} onPointerCancel={endPress}>
      <legend className="visually-hidden">{label}</legend>
      {children}
      <button ref={trigger} type="button" className="icon-button form-control row-menu-trigger" data-row-menu-trigger=""
              aria-label={label} aria-haspopup="menu" aria-expanded={menu !== null}
              onClick={(event) => {
                event.stopPropagation();
                if (menu) close(false);
                else openAtTrigger();
              }}>
        <Icon name="more" />
      </button>
      {menu ? (
        <RowMenu actions={actions} place={menu} onClose={close}
                 onChoose={(action) => {
                   close(true);
                   runAction(action);
                 }} />
      ) : null}
    </fieldset>
  );
}

// --- Paging -----------------------------------------------------------------

export const PAGE_SIZES = [25, 50, 100] as const;
export const DEFAULT_PAGE_SIZE = 25;
export const MAX_PAGE_SIZE = 1000;

export interface Paging {
  page: number;
  pageSize: number;
  setPage: (page: number) => void;
  setPageSize: (size: number) => void;
}

export function usePaging(resetKey: unknown, initialSize: number = DEFAULT_PAGE_SIZE): Paging {
  const [state, setState] = useState({ page: 0, pageSize: initialSize, key: resetKey });
  const current = Object.is(state.key, resetKey) ? state : { ...state, page: 0, key: resetKey };
  if (current !== state) setState(current);
  return {
    page: current.page,
    pageSize: current.pageSize,
    setPage: useCallback((page: number) => setState((s) => ({ ...s, page: Math.max(0, page) })), []),
    setPageSize: useCallback((pageSize: number) => setState((s) => ({ ...s, pageSize, page: 0 })), []),
  };
}

export function pageCount(totalItems: number, pageSize: number): number {
  return Math.max(1, Math.ceil(totalItems / pageSize));
}

export function usePagedList<T>(items: T[], resetKey: unknown) {
  const paging = usePaging(resetKey);
  const pages = pageCount(items.length, paging.pageSize);
  const page = Math.min(paging.page, pages - 1);
  const pageItems = useMemo(() => items.slice(page * paging.pageSize, (page + 1) * paging.pageSize), [items, page, paging.pageSize]);
  return {
    items: pageItems,
    paging: {
      page, pageSize: paging.pageSize, totalItems: items.length,
      onPageChange: paging.setPage, onPageSizeChange: paging.setPageSize,
    },
  };
}

export function pagingHidden(totalItems: number, pageSize: number): boolean {
  return totalItems <= DEFAULT_PAGE_SIZE && pageSize >= totalItems;
}

export function pageRange(page: number, pageSize: number, totalItems: number): { start: number; end: number } {
  return {
    start: totalItems === 0 ? 0 : page * pageSize + 1,
    end: Math.min((page + 1) * pageSize, totalItems),
  };
}

export interface PagingBarProps {
  page: number;
  pageSize: number;
  totalItems: number;
  onPageChange: (page: number) => void;
  onPageSizeChange: (size: number) => void;
  disabled?: boolean;
}

export function PagingBar({ page, pageSize, totalItems, onPageChange, onPageSizeChange, disabled = false }: PagingBarProps) {
  const listed = (PAGE_SIZES as readonly number[]).includes(pageSize);
  const [customChosen, setCustomChosen] = useState(!listed);
  const custom = customChosen || !listed;
  const pages = pageCount(totalItems, pageSize);
  const selectId = useId("page-size");
  useEffect(() => {
    if (page > pages - 1) onPageChange(pages - 1);
  }, [page, pages, onPageChange]);
  if (pagingHidden(totalItems, pageSize)) return null;
  const { start, end } = pageRange(Math.min(page, pages - 1), pageSize, totalItems);
  return (
    <nav className="paging-bar" aria-label={t("common.pagination.label")}>
      <span className="paging-range">
        {t("common.pagination.range", { start: formatNumber(start), end: formatNumber(end), total: formatNumber(totalItems) })}
      </span>
      <label className="paging-size" htmlFor={selectId}>
        <select id={selectId} className="form-control" aria-label={t("common.pagination.perPageLabel")} disabled={disabled}
                value={custom ? "custom" : String(pageSize)}
                onChange={(event) => {
                  if (event.target.value === "custom") {
                    setCustomChosen(true);
                  } else {
                    setCustomChosen(false);
                    onPageSizeChange(Number(event.target.value));
                  }
                }}>
          {PAGE_SIZES.map((size) => <option key={size} value={size}>{formatNumber(size)}</option>)}
          <option value="custom">{t("common.pagination.custom")}</option>
        </select>
        <span>{t("common.pagination.perPage")}</span>
      </label>
      {custom ? (
        <NumberField className="paging-custom" aria-label={t("common.pagination.customLabel")} required min={1} max={MAX_PAGE_SIZE}
                     maximumFractionDigits={0} value={pageSize} disabled={disabled}
                     onValueChange={(size) => onPageSizeChange(size)} />
      ) : null}
      <span className="paging-page">{t("common.pagination.page", { page: formatNumber(Math.min(page, pages - 1) + 1), pages: formatNumber(pages) })}</span>
      <button type="button" className="form-control" aria-label={t("common.pagination.previousLabel")} disabled={disabled || page <= 0}
              onClick={() => onPageChange(page - 1)}>{t("common.pagination.previous")}</button>
      <button type="button" className="form-control" aria-label={t("common.pagination.nextLabel")} disabled={disabled || page >= pages - 1}
              onClick={() => onPageChange(page + 1)}>{t("common.pagination.next")}</button>
    </nav>
  );
}

// --- Filters ------------------------------------------------------------------

export function FilterSelect<V extends string>({ label, value, values, onChange, format, hideLabel }: {
  label: string; value: V; values: readonly V[]; onChange: (value: V) => void; format?: (value: V) => string; hideLabel?: boolean;
}) {
  const id = useId("filter");
  return (
    <div className="filter-select">
      <label htmlFor={id} className={hideLabel ? "visually-hidden" : undefined}>{label}</label>
      <select id={id} className="form-control" value={value} onChange={(event) => onChange(event.target.value as V)}>
        {values.map((v) => <option key={v} value={v}>{format ? format(v) : v}</option>)}
      </select>
    </div>
  );
}

export interface YearPeriod {
  mode: "current" | "range" | "all";
  from: string;
  to: string;
}

export function offeredYears(currentYear: string, period: YearPeriod, years: readonly string[]): string[] {
  return [...new Set([currentYear, period.from, period.to, ...years].filter((year) => year !== ""))].sort((a, b) => b.localeCompare(a));
}

/** Moves the other end along when a start after the end, or an end before the start, is chosen. */
export function chooseYear(period: YearPeriod, end: "from" | "to", year: string): YearPeriod {
  if (end === "from") return { ...period, from: year, to: period.to !== "" && year > period.to ? year : period.to };
  return { ...period, to: year, from: period.from !== "" && year < period.from ? year : period.from };
}

export function YearPeriodFilter({ value, years, currentYear, onChange }: {
  value: YearPeriod; years: readonly string[]; currentYear: string; onChange: (value: YearPeriod) => void;
}) {
  const offered = offeredYears(currentYear, value, years);
  const modeId = useId("period");
  const fromId = useId("period-from");
  const toId = useId("period-to");
  return (
    <div className="year-period-filter">
      <label htmlFor={modeId}>{t("common.period.label")}</label>
      <select id={modeId} className="form-control" value={value.mode}
              onChange={(event) => onChange({ ...value, mode: event.target.value as YearPeriod["mode"] })}>
        <option value="current">{t("common.period.current", { year: currentYear })}</option>
        <option value="range">{t("common.period.range")}</option>
        <option value="all">{t("common.period.all")}</option>
      </select>
      {value.mode === "range" ? (
        <>
          <label htmlFor={fromId}>{t("common.period.from")}</label>
          <select id={fromId} className="form-control" aria-label={t("common.period.fromLabel")} value={value.from}
                  onChange={(event) => onChange(chooseYear(value, "from", event.target.value))}>
            {offered.map((year) => <option key={year} value={year}>{year}</option>)}
          </select>
          <label htmlFor={toId}>{t("common.period.to")}</label>
          <select id={toId} className="form-control" aria-label={t("common.period.toLabel")} value={value.to}
                  onChange={(event) => onChange(chooseYear(value, "to", event.target.value))}>
            {offered.map((year) => <option key={year} value={year}>{year}</option>)}
          </select>
        </>
      ) : null}
    </div>
  );
}

export function EmptyState({ icon, title, text, children }: { icon?: ReactNode; title: ReactNode; text?: ReactNode; children?: ReactNode }) {
  return (
    <div className="empty-state">
      {icon ? <div className="empty-state-icon" aria-hidden="true">{icon}</div> : null}
      <strong className="empty-state-title">{title}</strong>
      {text ? <p>{text}</p> : null}
      {children ? <div className="empty-state-actions">{children}</div> : null}
    </div>
  );
}

// --- Theme ----------------------------------------------------------------------

export function resolvedTheme(setting: ThemeSetting, prefersDark: boolean): "dark" | "light" {
  return setting === "dark" || (setting === "system" && prefersDark) ? "dark" : "light";
}

/** Applies the theme to the page and the native window, following the system while it is "system". */
export function applyTheme(setting: ThemeSetting): () => void {
  const query = typeof window.matchMedia === "function" ? window.matchMedia("(prefers-color-scheme: dark)") : null;
  const apply = () => {
    document.documentElement.dataset.theme = resolvedTheme(setting, query?.matches ?? false);
    const background = getComputedStyle(document.documentElement).getPropertyValue("--bg").trim();
    invoke("set_app_theme", { theme: setting, background }).catch(() => {});
  };
  apply();
  if (setting !== "system" || !query) return () => {};
  query.addEventListener("change", apply);
  return () => query.removeEventListener("change", apply);
}

export function useTheme(theme: ThemeSetting | null | undefined): void {
  useEffect(() => (theme ? applyTheme(theme) : undefined), [theme]);
}
