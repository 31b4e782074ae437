// Zooming a page preview: buttons and keys move in half steps, Ctrl or Cmd
// with the wheel, two fingers and the platform's gestures zoom freely, a
// double click toggles; the point under the pointer (or the centre) stays
// where it is.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import { matchesShortcut, pdfZoomStep } from "../../shortcuts/shortcuts";

interface Anchor { x: number; y: number }

export const clampZoom = (zoom: number, max: number) => Math.min(max, Math.max(1, zoom));

/** The zoom a double click leads to: back to 1 when zoomed, else to the double-click step. */
export const doubleClickZoom = (zoom: number, step: number) => (zoom > 1 ? 1 : step);

/** The page to scroll to from a view whose top is at `top`: the last page starting at or above it, then one back or on. */
export function pageTarget(tops: number[], top: number, direction: -1 | 1): number | null {
  let current = 0;
  tops.forEach((pageTop, index) => {
    if (pageTop <= top + 1) current = index;
  });
  const next = current + direction;
  return next >= 0 && next < tops.length ? tops[next]! : null;
}

export function usePreviewZoom(scroller: RefObject<HTMLElement | null>, max: number, doubleClickStep = 2) {
  const [zoom, setZoomState] = useState(1);
  const latest = useRef({ zoom, max });
  latest.current = { zoom, max };
  const anchor = useRef<{ before: number; point: Anchor; content: Anchor } | null>(null);

  const setZoom = useCallback((wanted: number, point?: Anchor) => {
    const element = scroller.current;
    const before = latest.current.zoom;
    const next = clampZoom(wanted, latest.current.max);
    if (next === before) return;
    if (element) {
      const at = point ?? { x: element.clientWidth / 2, y: element.clientHeight / 2 };
      anchor.current = { before, point: at, content: { x: (element.scrollLeft + at.x) / before, y: (element.scrollTop + at.y) / before } };
    }
    setZoomState(next);
  }, [scroller]);

  // After the content took its new size, the anchored point goes back under the pointer.
  useLayoutEffect(() => {
    const element = scroller.current;
    const kept = anchor.current;
    anchor.current = null;
    if (!element || !kept) return;
    element.scrollLeft = kept.content.x * zoom - kept.point.x;
    element.scrollTop = kept.content.y * zoom - kept.point.y;
  }, [zoom, scroller]);

  useEffect(() => {
    const element = scroller.current;
    if (!element) return;
    const local = (clientX: number, clientY: number) => {
      const box = element.getBoundingClientRect();
      return { x: clientX - box.left, y: clientY - box.top };
    };
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey && !event.metaKey) return;
      event.preventDefault();
      setZoom(latest.current.zoom * Math.exp(-event.deltaY / 200), local(event.clientX, event.clientY));
    };
    let pinch: { distance: number; zoom: number } | null = null;
    const spread = (touches: TouchList) => Math.hypot(touches[0]!.clientX - touches[1]!.clientX, touches[0]!.clientY - touches[1]!.clientY);
    const centre = (touches: TouchList) => local((touches[0]!.clientX + touches[1]!.clientX) / 2, (touches[0]!.clientY + touches[1]!.clientY) / 2);
    const onTouchStart = (event: TouchEvent) => {
      if (event.touches.length === 2) pinch = { distance: spread(event.touches) || 1, zoom: latest.current.zoom };
    };
    const onTouchMove = (event: TouchEvent) => {
      if (!pinch || event.touches.length !== 2) return;
      event.preventDefault();
      setZoom(pinch.zoom * (spread(event.touches) / pinch.distance), centre(event.touches));
    };
    const onTouchEnd = (event: TouchEvent) => {
      if (event.touches.length < 2) pinch = null;
    };
    // Safari's own gesture events carry the scale of the pinch.
    let gestureStart = 1;
    const onGestureStart = (event: Event) => {
      event.preventDefault();
      gestureStart = latest.current.zoom;
    };
    const onGestureChange = (event: Event) => {
      event.preventDefault();
      const gesture = event as Event & { scale?: number; clientX?: number; clientY?: number };
      setZoom(gestureStart * (gesture.scale ?? 1), gesture.clientX !== undefined ? local(gesture.clientX, gesture.clientY ?? 0) : undefined);
    };
    element.addEventListener("wheel", onWheel, { passive: false });
    element.addEventListener("touchstart", onTouchStart, { passive: true });
    element.addEventListener("touchmove", onTouchMove, { passive: false });
    element.addEventListener("touchend", onTouchEnd);
    element.addEventListener("gesturestart", onGestureStart);
    element.addEventListener("gesturechange", onGestureChange);
    return () => {
      element.removeEventListener("wheel", onWheel);
      element.removeEventListener("touchstart", onTouchStart);
      element.removeEventListener("touchmove", onTouchMove);
      element.removeEventListener("touchend", onTouchEnd);
      element.removeEventListener("gesturestart", onGestureStart);
      element.removeEventListener("gesturechange", onGestureChange);
    };
  }, [scroller, setZoom]);

  const zoomIn = () => setZoom(pdfZoomStep(latest.current.zoom, "in"));
  const zoomOut = () => setZoom(pdfZoomStep(latest.current.zoom, "out"));

  /** The preview's own keys: zoom steps, back to 1, and paging by canvas. */
  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    const element = scroller.current;
    if (matchesShortcut(event, "pdfZoomIn")) zoomIn();
    else if (matchesShortcut(event, "pdfZoomOut")) zoomOut();
    else if (matchesShortcut(event, "pdfReset")) setZoom(1);
    else if (matchesShortcut(event, "pdfPage") && element) {
      const tops = [...element.querySelectorAll("canvas")].map((canvas) => canvas.offsetTop);
      const target = pageTarget(tops, element.scrollTop, event.key === "ArrowLeft" ? -1 : 1);
      if (target === null) return;
      element.scrollTo({ top: target });
    } else return;
    event.preventDefault();
  };
  const onDoubleClick = (event: React.MouseEvent<HTMLElement>) => {
    const element = scroller.current;
    const box = element?.getBoundingClientRect();
    setZoom(doubleClickZoom(latest.current.zoom, doubleClickStep), box ? { x: event.clientX - box.left, y: event.clientY - box.top } : undefined);
  };
  return { zoom, zoomIn, zoomOut, onKeyDown, onDoubleClick, canZoomIn: zoom < max, canZoomOut: zoom > 1 };
}
