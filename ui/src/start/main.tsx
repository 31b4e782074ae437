// The start chunk: error capture, session reports, reload keys, document
// marks, the language, and then the first view.

import "@fontsource/figtree/300.css";
import "@fontsource/figtree/600.css";
import "../styles/app.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { errorText, setTransport } from "../client/invoke";
import { t } from "../i18n";
import { httpTransport, shellTransport, type Transport } from "../client/transport";
import { demoTransport } from "./demo";
import { installErrorCapture, installReloadGuard, installSessionReports, markDocument, startLanguage } from "./startup";
import { reportSession } from "./window";

const TOKEN_KEY = "moraven.dev-token";

/**
 * The native window serves the page from its own scheme; a developer host
 * serves it over http with "?token=…"; anything else (a plain static
 * server) runs against the built-in stand-in backend.
 */
function chooseTransport(): Transport {
  const url = new URL(window.location.href);
  if (url.searchParams.get("backend") === "fake") {
    return demoTransport({ language: url.searchParams.get("firstStart") === "1" ? null : "de" });
  }
  if (url.protocol !== "http:" && url.protocol !== "https:" && url.protocol !== "file:") return shellTransport();
  let token = url.searchParams.get("token");
  try {
    if (token) sessionStorage.setItem(TOKEN_KEY, token);
    else token = sessionStorage.getItem(TOKEN_KEY);
  } catch {
    // without session storage the token lives only in the address
  }
  return token ? httpTransport(url.origin, token) : demoTransport();
}

/** Without a language nothing can be mounted; the page says so in German, the default. */
function showStartFailure(failure: unknown): void {
  const root = document.getElementById("root")!;
  const box = document.createElement("main");
  box.className = "loading-screen";
  box.setAttribute("role", "alert");
  const title = document.createElement("h1");
  title.textContent = t("common.startup.failed");
  const text = document.createElement("p");
  text.textContent = errorText(failure);
  box.append(title, text);
  root.replaceChildren(box);
}

async function start(): Promise<void> {
  setTransport(chooseTransport());
  installErrorCapture();
  installSessionReports();
  installReloadGuard();
  markDocument();
  let started: Awaited<ReturnType<typeof startLanguage>>;
  try {
    started = await startLanguage();
  } catch (failure) {
    showStartFailure(failure);
    return;
  }
  const { language, stored } = started;
  const root = createRoot(document.getElementById("root")!, {
    onUncaughtError(error) {
      reportSession("failed");
      setTimeout(() => {
        throw error;
      });
    },
  });
  if (stored) {
    const { App } = await import("../App");
    root.render(<StrictMode><App /></StrictMode>);
  } else {
    const { LanguageStep } = await import("./LanguageStep");
    root.render(<StrictMode><LanguageStep initial={language} /></StrictMode>);
  }
}

void start();
