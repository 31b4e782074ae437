// @vitest-environment node
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { hasTool } from "./tools";
import { epcPaymentQrText, paypalHandle, paypalPaymentLink, qrCodePath, type PaymentQrInput } from "./paymentCode";

const payment: PaymentQrInput = {
  name: "Jana Weber Grafikdesign",
  iban: "DE02120300000000202051",
  bic: "BYLADEM1001",
  amount: 1234.5,
  reference: "RE-2026-0042",
};
const lines = (over: Partial<PaymentQrInput>) => epcPaymentQrText({ ...payment, ...over })?.split("\n");

describe("the credit-transfer text", () => {
  it("has the eleven lines of version 002 and no line feed at the end", () => {
    expect(epcPaymentQrText(payment)).toBe(
      "BCD\n002\n1\nSCT\nBYLADEM1001\nJana Weber Grafikdesign\nDE02120300000000202051\nEUR1234.50\n\n\nRE-2026-0042",
    );
  });

  it("reads an IBAN in groups of four with lower-case letters as the compact one", () => {
    expect(epcPaymentQrText({ ...payment, iban: " de02 1203 0000 0000 2020 51 " })).toBe(epcPaymentQrText(payment));
    expect(lines({ bic: "byla dem1 001" })?.[4]).toBe("BYLADEM1001");
  });

  it.each(["BYLADEM10", "BYLA-DEM", ""])("leaves the BIC %j out and still makes the code", (bic) => {
    expect(lines({ bic })?.[4]).toBe("");
  });

  it.each([
    ["an amount of 0", { amount: 0 }],
    ["a negative amount", { amount: -5 }],
    ["one billion euros", { amount: 1_000_000_000 }],
    ["an amount below a cent", { amount: 0.004 }],
    ["an IBAN without its check digits", { iban: "DEXX120300000000202051" }],
    ["an IBAN too short", { iban: "DE0212030000" }],
    ["an IBAN with a hyphen", { iban: "DE02-1203-0000-0000-2020-51" }],
  ])("gives no code for %s", (_case, over) => {
    expect(epcPaymentQrText({ ...payment, ...over })).toBeNull();
  });

  it("takes the largest amount a transfer can carry, with two decimals", () => {
    expect(lines({ amount: 999_999_999.99 })?.[7]).toBe("EUR999999999.99");
    expect(lines({ amount: 0.1 + 0.2 })?.[7]).toBe("EUR0.30");
    expect(lines({ amount: 7 })?.[7]).toBe("EUR7.00");
  });

  it("trims the name and cuts it to 70 characters, the reference to 140", () => {
    const text = lines({ name: `  ${"Ä".repeat(80)} `, reference: "R".repeat(150) });
    expect(text?.[5]).toBe("Ä".repeat(70));
    expect(text?.[10]).toBe("R".repeat(140));
    expect(text).toHaveLength(11);
  });

  it("keeps a line break in the name or reference from shifting the lines", () => {
    const text = lines({ name: "Jana Weber\nGrafik", reference: "RE-1\r\nX" });
    expect(text).toHaveLength(11);
    expect(text?.[5]).toBe("Jana Weber Grafik");
    expect(text?.[10]).toBe("RE-1 X");
  });
});

describe("the payment link", () => {
  it.each([
    ["janaweber", "janaweber"],
    ["  JanaWeber2 ", "JanaWeber2"],
    ["HTTPS://WWW.PayPal.Me/janaweber?locale.x=de_DE#top", "janaweber"],
    ["http://paypal.me/janaweber/25", "janaweber"],
    ["paypal.me/janaweber", "janaweber"],
    ["jana-weber", ""],
    ["jana_weber", ""],
    ["a".repeat(21), ""],
    ["https://www.paypal.me/", ""],
    ["", ""],
  ])("reads %j as the handle %j", (text, handle) => {
    expect(paypalHandle(text)).toBe(handle);
  });

  it("links the handle with the amount in euros", () => {
    expect(paypalPaymentLink("https://www.paypal.me/janaweber", "EUR", 1234.5)).toBe("https://paypal.me/janaweber/1234.50EUR");
  });

  it.each([
    ["another currency", "janaweber", "CHF", 10],
    ["nothing to pay", "janaweber", "EUR", 0],
    ["an invalid handle", "jana-weber", "EUR", 10],
  ])("makes no link for %s", (_case, handle, currency, amount) => {
    expect(paypalPaymentLink(handle, currency, amount)).toBeNull();
  });
});

describe("the QR matrix as a path", () => {
  it("draws each run of dark modules as one closed rectangle", () => {
    const { size, path } = qrCodePath("BCD");
    expect(size).toBe(21);
    expect(path).toMatch(/^(?:M\d+ \d+h\d+v1h-\d+z)+$/);
    // The top row starts with the finder pattern: seven dark modules, a light one, then data.
    expect(path.startsWith("M0 0h7v1h-7z")).toBe(true);
  });

  it("grows to the smallest version that holds the text", () => {
    expect(qrCodePath("x".repeat(14)).size).toBe(21);
    expect(qrCodePath("x".repeat(15)).size).toBe(25);
  });
});

const zbarimg = hasTool("zbarimg", "--version");

/** Paints the path's rectangles into a grey-scale image with a quiet zone, as a scanner would see it printed. */
function rasterize({ size, path }: ReturnType<typeof qrCodePath>, scale = 6, quiet = 4): Buffer {
  const side = (size + 2 * quiet) * scale;
  const pixels = Buffer.alloc(side * side, 255);
  for (const [, x, y, width] of path.matchAll(/M(\d+) (\d+)h(\d+)v1h-\d+z/g)) {
    for (let row = 0; row < scale; row++) {
      const top = ((Number(y) + quiet) * scale + row) * side;
      pixels.fill(0, top + (Number(x) + quiet) * scale, top + (Number(x) + Number(width) + quiet) * scale);
    }
  }
  return Buffer.concat([Buffer.from(`P5 ${side} ${side} 255\n`), pixels]);
}

describe.runIf(zbarimg)("a scanned payment code", () => {
  const folder = mkdtempSync(join(tmpdir(), "moraven-qr-"));
  afterAll(() => rmSync(folder, { recursive: true, force: true }));

  it.each([
    ["a short invoice", payment],
    ["a long name with umlauts and a long number", { ...payment, name: `Müller & Söhne ${"Ä".repeat(70)}`, reference: `RE-${"9".repeat(150)}` }],
  ])("decodes to the exact text of %s", (_case, input) => {
    const text = epcPaymentQrText(input)!;
    const image = join(folder, "code.pgm");
    writeFileSync(image, rasterize(qrCodePath(text)));
    const decoded = execFileSync("zbarimg", ["--raw", "-q", "-Sbinary", image], { stdio: ["ignore", "pipe", "ignore"] });
    expect(decoded.toString("utf8")).toBe(text);
  });
});
