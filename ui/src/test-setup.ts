import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

afterEach(() => cleanup());

// Waiting for what a page shows next: one second is short when every worker of
// a loaded machine is busy, and a passing wait ends as soon as the page is there.
configure({ asyncUtilTimeout: 5_000 });

const browserLike = typeof window !== "undefined";

if (browserLike && typeof window.matchMedia !== "function") {
  window.matchMedia = (query: string) => ({
    matches: false, media: query, onchange: null,
    addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {}, dispatchEvent: () => false,
  }) as MediaQueryList;
}

if (browserLike && typeof window.PointerEvent === "undefined") {
  class PointerEventStandIn extends MouseEvent {
    pointerType: string;
    pointerId: number;
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init);
      this.pointerType = init.pointerType ?? "mouse";
      this.pointerId = init.pointerId ?? 1;
    }
  }
  window.PointerEvent = PointerEventStandIn as unknown as typeof PointerEvent;
}

if (browserLike) window.scrollTo = () => {};
