// Text recognition of one A4 scan at 200 dpi: the interface's bundled engine
// (tesseract.js with the German and English LSTM models it ships) beside
// Debian's tesseract command line on the same image, with the same models,
// the same language and engine mode and one thread each.
//   node bench/ocr_compare.mjs [runs]
// A clean scan stays above the interface's confidence limit and is read once;
// a blurred, faint scan falls below it, so the interface reads it a second time
// after a contrast stretch, and that second pass is reported apart.
// Needs ui/node_modules (npm ci in ui/), pdftoppm, ImageMagick and tesseract.
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import process from "node:process";
import { INVOICE_LINES, photoOf, textPdf } from "../src/devhost/receipt_fixtures.mjs";

const CONFIDENCE_LIMIT = 70;
const runs = Number(process.argv[2] ?? 3);
const require = createRequire(new URL("../ui/package.json", import.meta.url));
const { createWorker, OEM } = require("tesseract.js");

const folder = mkdtempSync(join(tmpdir(), "moraven-ocr-bench-"));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;
async function timed(work) {
  const start = process.hrtime.bigint();
  const value = await work();
  return { value, ms: Number(process.hrtime.bigint() - start) / 1e6 };
}

try {
  // The same model files for both: the interface's bundled ones, unpacked for the command line.
  for (const lang of ["deu", "eng"]) {
    const packed = join(folder, `${lang}.traineddata.gz`);
    copyFileSync(require.resolve(`@tesseract.js-data/${lang}/4.0.0_best_int/${lang}.traineddata.gz`), packed);
    writeFileSync(join(folder, `${lang}.traineddata`), execFileSync("gunzip", ["-c", packed], { maxBuffer: 64 << 20 }));
  }
  const pdf = join(folder, "rechnung.pdf");
  writeFileSync(pdf, textPdf(INVOICE_LINES));
  const clean = photoOf(pdf, folder, "clean", { dpi: 200, rotate: 0.8, noise: 0.2 });
  const blurred = join(folder, "blurred.png");
  execFileSync("convert", [photoOf(pdf, folder, "shaky", { dpi: 200, rotate: -2, noise: 1 }), "-blur", "0x3.2", "+level", "30%,80%", blurred]);
  const size = execFileSync("identify", ["-format", "%w × %h", clean]).toString();

  const init = await timed(() => createWorker(["deu", "eng"], OEM.LSTM_ONLY, { langPath: folder, cacheMethod: "none", gzip: true }));
  const worker = init.value;
  const commandLine = (image) => execFileSync("tesseract", [image, "stdout", "--tessdata-dir", folder, "-l", "deu+eng", "--oem", "1"],
    { env: { ...process.env, OMP_THREAD_LIMIT: "1" }, stdio: ["ignore", "pipe", "ignore"] });

  console.log(`A4 scan at 200 dpi (${size} px), deu+eng, LSTM only, one thread; median of ${runs} runs`);
  console.log(`engine start (worker, core, both models): ${seconds(init.ms)}`);
  for (const [name, image] of [["clean scan", clean], ["blurred, faint scan", blurred]]) {
    const first = [];
    const second = [];
    const cli = [];
    const cliSecond = [];
    let confidence = 0;
    const stretched = join(folder, `${name.replace(/\W/g, "-")}-stretched.png`);
    execFileSync("convert", [image, "-colorspace", "Gray", "-contrast-stretch", "2%x2%", stretched]);
    for (let run = 0; run < runs; run += 1) {
      const pass = await timed(() => worker.recognize(image));
      first.push(pass.ms);
      confidence = pass.value.data.confidence;
      cli.push((await timed(async () => commandLine(image))).ms);
      if (confidence < CONFIDENCE_LIMIT) {
        second.push((await timed(() => worker.recognize(stretched))).ms);
        cliSecond.push((await timed(async () => commandLine(stretched))).ms);
      }
    }
    const ratio = median(first) / median(cli);
    console.log(`${name}: confidence ${confidence.toFixed(0)}; first pass ${seconds(median(first))}, command line ${seconds(median(cli))}`
      + ` (${ratio.toFixed(2)}×)`);
    if (second.length) {
      console.log(`  below the limit of ${CONFIDENCE_LIMIT}: second pass ${seconds(median(second))}, command line ${seconds(median(cliSecond))}`
        + ` (${(median(second) / median(cliSecond)).toFixed(2)}×); both passes ${seconds(median(first) + median(second))}`);
    }
  }
  await worker.terminate();
} finally {
  rmSync(folder, { recursive: true, force: true });
}
