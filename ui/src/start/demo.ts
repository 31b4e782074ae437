// A backend stand-in for showing the interface in a plain browser (and for
// screenshots): plausible answers for the start-up and the shell.

import { FakeTransport, type CommandArgs } from "../client/transport";
import type { DiagnosticEvent, WorkspaceSnapshot } from "../client/commands";

export function demoSnapshot(): WorkspaceSnapshot {
  return {
    settings: {
      storageRoot: "/home/demo/Moraven",
      storageKind: "local",
      theme: "system",
      defaultCurrency: "EUR",
      invoiceProfile: { sender: { name: "Lena Brandt Design", city: "Leipzig" }, defaultTaxMode: "standard", defaultVatRate: 19 },
      accountingProfile: null,
      unusedModules: {},
    },
    sync: { provider: null, location: null, pendingEvents: 0, conflicts: 2, conflictItems: [], lastSyncAt: null },
    storage: { fileCount: 128, fileBytes: 48_531_456, writable: true, cloudSynced: false },
    receiptCount: 124,
    draftCount: 3,
    customers: [],
    services: [],
  };
}

export function demoTransport(options: { language?: string | null } = {}): FakeTransport {
  const events: DiagnosticEvent[] = [
    {
      id: "demo-1", occurredAt: "2026-12-18T09:12:00.000Z", level: "error", area: "cloud", action: "sync", provider: "webdav",
      operationId: "5f1c2e0a-9d7b-4a55-8e1f-0c2a6b7d9e31", message: "WebDAV (503): Der Server ist vorübergehend nicht erreichbar.",
    },
  ];
  let language = options.language === undefined ? "de" : options.language;
  let counter = 0;
  return new FakeTransport({
    app_language: () => language,
    set_language: (args) => {
      language = (args as CommandArgs).language as string;
      return null;
    },
    workspace_choice: () => null,
    bootstrap: () => demoSnapshot(),
    cloud_capabilities: () => ({ providers: [], desktop: true, combinedPicker: false }),
    diagnostic_events: () => events,
    record_diagnostic_event: (args) => {
      const input = (args as CommandArgs).input as Omit<DiagnosticEvent, "id" | "occurredAt">;
      const event = { ...input, provider: input.provider ?? null, operationId: input.operationId ?? null, id: `demo-log-${++counter}`, occurredAt: new Date().toISOString() };
      events.push(event);
      return event;
    },
    report_app_view: () => null,
    report_app_session: () => null,
    take_crash_notice: () => null,
    take_incoming_paths: () => [],
    take_incoming_documents: () => [],
    set_app_theme: () => null,
    update_status: () => ({ configured: false }),
    // The stand-in workspace has no receipts yet.
    receipt_page: () => ({ items: [], totalItems: 0, summaries: [], years: [], months: [], currencies: [], hasSettledAdvances: false }),
    "plugin:deep-link|get_current": () => [],
    "plugin:webview|set_webview_zoom": () => null,
  });
}
