import { fireEvent, render, screen } from "@testing-library/react";
import { useRef } from "react";
import { describe, expect, it } from "vitest";
import { originalMaxZoom } from "./Preview";
import { clampZoom, doubleClickZoom, pageTarget, usePreviewZoom } from "./previewZoom";

function Zoomed({ max }: { max: number }) {
  const scroller = useRef<HTMLDivElement | null>(null);
  const zoom = usePreviewZoom(scroller, max);
  return (
    <div ref={scroller} tabIndex={0} data-testid="preview" onKeyDown={zoom.onKeyDown} onDoubleClick={zoom.onDoubleClick}>
      <span data-testid="zoom">{zoom.zoom}</span>
    </div>
  );
}

describe("zooming a preview", () => {
  it("moves in half steps by key, stays within its limits, resets and toggles on double click", () => {
    render(<Zoomed max={3} />);
    const preview = screen.getByTestId("preview");
    const zoom = () => Number(screen.getByTestId("zoom").textContent);
    for (const expected of [1.5, 2, 2.5, 3, 3]) {
      fireEvent.keyDown(preview, { key: "+" });
      expect(zoom()).toBe(expected);
    }
    fireEvent.keyDown(preview, { key: "-" });
    expect(zoom()).toBe(2.5);
    fireEvent.keyDown(preview, { key: "0" });
    expect(zoom()).toBe(1);
    fireEvent.keyDown(preview, { key: "-" });
    expect(zoom()).toBe(1);
    fireEvent.doubleClick(preview);
    expect(zoom()).toBe(2);
    fireEvent.doubleClick(preview);
    expect(zoom()).toBe(1);
  });

  it("zooms with Ctrl and the wheel by e^(-deltaY/200)", () => {
    render(<Zoomed max={3} />);
    const preview = screen.getByTestId("preview");
    fireEvent.wheel(preview, { deltaY: -100, ctrlKey: true });
    expect(Number(screen.getByTestId("zoom").textContent)).toBeCloseTo(Math.exp(0.5), 5);
    fireEvent.wheel(preview, { deltaY: -100 });
    expect(Number(screen.getByTestId("zoom").textContent)).toBeCloseTo(Math.exp(0.5), 5);
  });

  it.each([
    [[0, 1000, 2000], 0, 1, 1000],
    [[0, 1000, 2000], 1500, -1, 0],
    [[0, 1000, 2000], 2000, 1, null],
    [[0, 1000, 2000], 0, -1, null],
  ])("pages from tops %j at %d by %d to %s", (tops, top, direction, target) => {
    expect(pageTarget(tops, top, direction as -1 | 1)).toBe(target);
  });

  it("lets an original zoom further while its page stays within 1,500 pixels", () => {
    expect(originalMaxZoom(100)).toBe(10);
    expect(originalMaxZoom(300)).toBe(5);
    expect(originalMaxZoom(800)).toBe(3);
    expect(clampZoom(0.5, 3)).toBe(1);
    expect(doubleClickZoom(1, 5)).toBe(5);
  });
});
