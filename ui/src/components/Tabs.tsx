// A row of tabs over one panel: the arrow keys move from tab to tab (the
// last wraps to the first), Home and End jump to the ends.

import { useRef, type ReactNode } from "react";

export function Tabs<K extends string>({ label, tabs, value, onChange }: {
  label: string; tabs: { key: K; label: ReactNode }[]; value: K; onChange: (key: K) => void;
}) {
  const list = useRef<HTMLDivElement>(null);
  const select = (index: number) => {
    const next = tabs[(index + tabs.length) % tabs.length]!.key;
    onChange(next);
    list.current?.querySelector<HTMLButtonElement>(`[data-tab="${next}"]`)?.focus();
  };
  const current = tabs.findIndex((tab) => tab.key === value);
  const steps: Record<string, () => void> = {
    ArrowRight: () => select(current + 1), ArrowLeft: () => select(current - 1), Home: () => select(0), End: () => select(tabs.length - 1),
  };
  return (
    <div className="view-tabs" role="tablist" aria-label={label} ref={list}
         onKeyDown={(event) => {
           const step = steps[event.key];
           if (!step) return;
           event.preventDefault();
           step();
         }}>
      {tabs.map((tab) => (
        <button key={tab.key} type="button" role="tab" data-tab={tab.key} aria-selected={tab.key === value} tabIndex={tab.key === value ? 0 : -1}
                onClick={() => onChange(tab.key)}>{tab.label}</button>
      ))}
    </div>
  );
}
