/// <reference types="vitest/config" />
import { fileURLToPath } from "node:url";
import { readFileSync } from "node:fs";
import { defineConfig, type Plugin } from "vite";

const repoRoot = fileURLToPath(new URL("..", import.meta.url));
const uiSource = fileURLToPath(new URL("./src/", import.meta.url));

// The text recognition's worker, cores and language models keep fixed names
// under ocr/, where the engine loads them from the program's own assets.
const OCR_ASSETS: Record<string, string> = {
  "worker.min.js": "tesseract.js/dist/worker.min.js",
  "tesseract-core-lstm.wasm.js": "tesseract.js-core/tesseract-core-lstm.wasm.js",
  "tesseract-core-simd-lstm.wasm.js": "tesseract.js-core/tesseract-core-simd-lstm.wasm.js",
  "deu.traineddata.gz": "@tesseract.js-data/deu/4.0.0_best_int/deu.traineddata.gz",
  "eng.traineddata.gz": "@tesseract.js-data/eng/4.0.0_best_int/eng.traineddata.gz",
};
const ocrAssetPath = (name: string) => fileURLToPath(new URL(`./node_modules/${OCR_ASSETS[name]}`, import.meta.url));

function ocrAssets(): Plugin {
  return {
    name: "moraven-ocr-assets",
    generateBundle() {
      for (const name of Object.keys(OCR_ASSETS)) this.emitFile({ type: "asset", fileName: `ocr/${name}`, source: readFileSync(ocrAssetPath(name)) });
    },
    configureServer(server) {
      server.middlewares.use((request, response, next) => {
        const name = request.url?.match(/\/ocr\/([\w.-]+)$/)?.[1];
        if (!name || !OCR_ASSETS[name]) return next();
        response.setHeader("Content-Type", name.endsWith(".js") ? "text/javascript" : "application/gzip");
        response.end(readFileSync(ocrAssetPath(name)));
      });
    },
  };
}

export default defineConfig({
  plugins: [ocrAssets()],
  base: "./",
  esbuild: { jsx: "automatic" },
  server: { host: "127.0.0.1", fs: { allow: [repoRoot] } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        manualChunks(id) {
          const shared = ["client/", "i18n/", "shortcuts/", "locales/de/"].some((folder) => id.startsWith(`${uiSource}${folder}`));
          if (shared || id === `${repoRoot}src/i18n/catalogs/de.json`) return "shortcuts";
          if (id.startsWith(`${uiSource}start/window`)) return "window";
          return undefined;
        },
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    setupFiles: ["src/test-setup.ts"],
    // The dialog tests query a large page; with every worker busy, a run of
    // five seconds is not enough for the slowest of them.
    testTimeout: 20_000,
  },
});
