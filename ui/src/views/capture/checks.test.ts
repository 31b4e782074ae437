import { describe, expect, it } from "vitest";
import { assessCaptureQuality, checkSize, imageSide, measureCapture, moveScreenSide, percentile, withCropSide, type CaptureMeasure } from "./checks";
import { captureFileName, cropBox } from "./pdf";
import { t } from "../../i18n";

const measure = (change: Partial<CaptureMeasure>): CaptureMeasure => ({
  width: 2_000, height: 3_000, scanned: false, paper: 220, ink: 20, sharpness: 0.5, ...change,
});

describe("the image checks", () => {
  it.each([
    ["a sharp, well lit photo of 1,200 × 899", { width: 1_200, height: 899 }, ["receipts.capture.lowResolution"]],
    ["a very dark scanner image", { scanned: true, paper: 30, sharpness: 0.01, width: 800 }, ["receipts.capture.lowResolution"]],
    ["a dark photo", { paper: 79 }, ["receipts.capture.dark"]],
    ["a white page without text", { paper: 255, ink: 255 }, ["receipts.capture.overexposed"]],
    ["paper 250 with ink 150", { paper: 250, ink: 150 }, []],
    ["a blurry, dark photo", { paper: 40, sharpness: 0.149 }, ["receipts.capture.dark", "receipts.capture.blurry"]],
  ])("judges %s", (_name, change, keys) => {
    expect(assessCaptureQuality(measure(change))).toEqual(keys.map((key) => t(key)));
  });

  it("takes the first bin the running count passes strictly, and 255 when none does", () => {
    expect(percentile([1, 1, 1, 1], 0.5)).toBe(2);
    expect(percentile([0, 0], 0.5)).toBe(255);
  });

  it("measures paper, ink and sharpness of a page with one dark stroke", () => {
    const width = 20;
    const height = 20;
    const pixels = new Array(width * height).fill(240);
    for (let y = 0; y < height; y += 1) pixels[y * width + 10] = 10;
    const measured = measureCapture(pixels, width, height);
    expect(measured.paper).toBe(240);
    expect(measured.ink).toBe(10);
    expect(measured.sharpness).toBeCloseTo(230 / 240, 5);
  });

  it("checks at most 1,000 pixels on the longer side", () => {
    expect(checkSize(4_000, 3_000)).toEqual({ width: 1_000, height: 750 });
    expect(checkSize(500, 20_000)).toEqual({ width: 25, height: 1_000 });
    expect(checkSize(800, 600)).toEqual({ width: 800, height: 600 });
  });
});

describe("the crop", () => {
  it("keeps at least ten percent between opposite sides, in whole points, never negative", () => {
    const crop = { top: 0, right: 0, bottom: 3, left: 0 };
    expect(withCropSide(crop, "top", 95).top).toBe(87);
    expect(withCropSide(crop, "left", -4).left).toBe(0);
    expect(withCropSide(crop, "left", 12.4).left).toBe(12);
  });

  it("cuts the image's left side when a page turned by 90 degrees is cropped on its displayed top", () => {
    expect(imageSide("top", 90)).toBe("left");
    expect(imageSide("top", 0)).toBe("top");
    expect(imageSide("left", 270)).toBe("top");
    expect(moveScreenSide({ top: 0, right: 0, bottom: 0, left: 0 }, "top", 90, 5)).toEqual({ top: 0, right: 0, bottom: 0, left: 5 });
  });

  it("turns percentages into the pixels it keeps", () => {
    expect(cropBox(1_000, 2_000, { top: 10, right: 5, bottom: 0, left: 20 })).toEqual({ left: 200, top: 200, width: 750, height: 1_800 });
  });

  it("names the scan after the local date and time", () => {
    expect(captureFileName(new Date(2026, 0, 5, 9, 7), "pdf")).toBe("Belegscan-2026-01-05-09-07.pdf");
  });
});
