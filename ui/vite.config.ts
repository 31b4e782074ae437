/// <reference types="vitest/config" />
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

const repoRoot = fileURLToPath(new URL("..", import.meta.url));
const uiSource = fileURLToPath(new URL("./src/", import.meta.url));

export default defineConfig({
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
  },
});
