// Fold-away of a removed list row: a row the user just acted on that leaves
// the page is put back for a moment and folds shut instead of vanishing.

const FOLD_MS = 400;

let watched: HTMLElement | null = null;
let observers: MutationObserver[] = [];
let stopOutside: (() => void) | null = null;

function reducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

function animationsAvailable(element: HTMLElement): boolean {
  return typeof element.animate === "function" || typeof window.AnimationEvent !== "undefined";
}

export function stopWatching(): void {
  for (const observer of observers) observer.disconnect();
  observers = [];
  childrenAtStart = new Map();
  stopOutside?.();
  stopOutside = null;
  watched = null;
}

function listRowsIn(element: Element): number {
  return (element.matches("[data-list-row]") ? 1 : 0) + element.querySelectorAll("[data-list-row]").length;
}

function restore(record: MutationRecord, removed: HTMLElement): void {
  const parent = record.target as HTMLElement;
  const height = removed.getBoundingClientRect().height;
  const gap = getComputedStyle(parent).rowGap;
  const before = record.nextSibling && record.nextSibling.parentNode === parent ? record.nextSibling : null;
  parent.insertBefore(removed, before);
  removed.setAttribute("inert", "");
  removed.setAttribute("aria-hidden", "true");
  removed.style.setProperty("--fold-height", `${height}px`);
  removed.style.setProperty("--fold-gap", gap && gap !== "normal" ? gap : "0px");
  removed.classList.add("folding-away");
  let done = false;
  const finish = () => {
    if (done) return;
    done = true;
    removed.remove();
  };
  removed.addEventListener("animationend", finish, { once: true });
  window.setTimeout(finish, FOLD_MS);
}

/** The children each observed element had when watching began. */
let childrenAtStart = new Map<Node, Set<Node>>();

function replacedWhole(parent: HTMLElement): boolean {
  const before = childrenAtStart.get(parent);
  if (!before) return false;
  const now = [...parent.childNodes];
  return now.length === 1 && !before.has(now[0]!) && [...before].every((child) => child.parentNode !== parent);
}

function onMutations(row: HTMLElement, records: MutationRecord[]): void {
  if (row.isConnected) return;
  for (const record of records) {
    for (const node of record.removedNodes) {
      if (!(node instanceof HTMLElement) || !(node === row || node.contains(row))) continue;
      const whole = replacedWhole(record.target as HTMLElement);
      stopWatching();
      if (row.isConnected) return;
      if (whole || listRowsIn(node) > 1 || reducedMotion() || !animationsAvailable(node)) return;
      restore(record, node);
      return;
    }
  }
}

/** Starts watching a row; only one row is watched at a time. */
export function watchRow(row: HTMLElement): void {
  stopWatching();
  watched = row;
  const targets: HTMLElement[] = [];
  for (let node = row.parentElement, depth = 0; node && depth < 3; node = node.parentElement, depth += 1) targets.push(node);
  childrenAtStart = new Map(targets.map((target) => [target, new Set(target.childNodes)]));
  for (const target of targets) {
    const observer = new MutationObserver((records) => onMutations(row, records));
    observer.observe(target, { childList: true });
    observers.push(observer);
  }
  const outside = (event: Event) => {
    const target = event.target as Element | null;
    if (!target || row.contains(target)) return;
    if (target.closest('[aria-modal="true"], [role="menu"]')) return;
    stopWatching();
  };
  document.addEventListener("pointerdown", outside, true);
  document.addEventListener("keydown", outside, true);
  stopOutside = () => {
    document.removeEventListener("pointerdown", outside, true);
    document.removeEventListener("keydown", outside, true);
  };
}

export function watchedRow(): HTMLElement | null {
  return watched;
}
