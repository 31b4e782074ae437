// The main chunk: the application shell with every view, and what runs
// beside the views (onboarding, vault sync, updates).

import { useEffect, useState, type ReactNode } from "react";
import { Shell, type ShellProps } from "./shell/Shell";
import { Gallery } from "./start/Gallery";
import { useStore } from "./components/hooks";
import { Onboarding } from "./views/onboarding/Onboarding";
import { WorkspaceChoiceStep } from "./views/onboarding/WorkspaceChoiceStep";
import { SettingsView } from "./views/settings/SettingsView";
import { UpdateHost } from "./views/settings/UpdateHost";
import { storeChannel, updateRequired, updates } from "./views/settings/updates";
import { SyncHost } from "./views/sync/SyncHost";
import { StartupRestore } from "./views/data/StartupRestore";
import { SupportHost } from "./views/help/SupportHost";
import { SupportView } from "./views/help/SupportView";
import { IntakeHost } from "./intake/IntakeHost";
import { InboxView } from "./views/receipts/Inbox";
import { ReceiptListView } from "./views/receipts/ReceiptList";
import { ReceiptWorkflowHost } from "./views/receipts/WorkflowHost";
import { SalesOverview } from "./views/sales/SalesOverview";
import { MasterDataView } from "./views/masterData/MasterDataView";
import { ProfileHost } from "./views/sales/ProfileDialog";
import { BankView } from "./views/bank/BankView";
import { ExportHost } from "./views/export/ExportHost";
import { EmailView } from "./views/email/EmailView";
import { MailHost } from "./views/email/MailHost";
import { AutomaticBankFetch } from "./views/bank/AutomaticBankFetch";
import { AnalysisView } from "./views/reports/AnalysisView";
import { TaxesView } from "./views/reports/TaxesView";
import { PlanningView } from "./views/planning/PlanningView";
import { AreaIntro, type IntroArea } from "./views/onboarding/AreaIntro";
import { PlanningTaskCount } from "./views/planning/inboxHints";
import { DueNotifier } from "./views/planning/DueNotifier";
import { DeadlineTaskCount } from "./views/receipts/deadlineRows";

const gallery = new URLSearchParams(window.location.search).get("gallery") === "1";

/** A view with its area's one-time introduction above it. */
const introduced = (area: IntroArea, view: () => ReactNode) => () => <><AreaIntro area={area} />{view()}</>;

const views: ShellProps["views"] = {
  settings: () => <SettingsView />,
  support: () => <SupportView />,
  ...(gallery ? { inbox: () => <Gallery /> } : {
    inbox: () => <InboxView />, finance: introduced("finance", () => <ReceiptListView />), quotes: introduced("quotes", () => <SalesOverview />), masterData: () => <MasterDataView />, bank: () => <BankView />, email: () => <EmailView />,
    analysis: () => <AnalysisView />, reports: introduced("reports", () => <TaxesView />),
    recurring: introduced("recurring", () => <PlanningView />),
  }),
};

export function App() {
  const update = useStore(updates.subscribe, updates.snapshot);
  const [readOnlyChosen, setReadOnlyChosen] = useState(false);
  useEffect(() => updates.start(), []);
  const readOnly = update.status?.vaultUpdate === "required";
  return (
    <>
      <Shell views={views} readOnly={readOnly} host={gallery ? undefined : ReceiptWorkflowHost}
             vaultUpdatePending={update.status?.vaultUpdate === "pending"}
             onUpdateNow={storeChannel(update.status) ? () => void updates.openStore() : undefined}
             overlay={() => (
               <>
                 <Onboarding />
                 <SyncHost />
                 <SupportHost />
                 <IntakeHost />
                 <ProfileHost />
                 <ExportHost />
                 {gallery ? null : <MailHost />}
                 <AutomaticBankFetch />
                 <PlanningTaskCount />
                 <DeadlineTaskCount />
                 <DueNotifier />
                 <UpdateHost readOnlyChosen={readOnlyChosen} onReadOnly={() => setReadOnlyChosen(true)} />
               </>
             )}
             workspaceChoice={(choice, done) => <WorkspaceChoiceStep choice={choice} onDone={done} />} />
      <StartupRestore active={!updateRequired(update.status)} />
    </>
  );
}
