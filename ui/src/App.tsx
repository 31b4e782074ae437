// The main chunk: the application shell with every view.

import { Shell, type ShellProps } from "./shell/Shell";
import { Gallery } from "./start/Gallery";
import { Onboarding } from "./views/onboarding/Onboarding";
import { WorkspaceChoiceStep } from "./views/onboarding/WorkspaceChoiceStep";

const gallery = new URLSearchParams(window.location.search).get("gallery") === "1";

const views: ShellProps["views"] = gallery ? { inbox: () => <Gallery /> } : {};

export function App() {
  return (
    <Shell views={views} overlay={() => <Onboarding />}
           workspaceChoice={(choice, done) => <WorkspaceChoiceStep choice={choice} onDone={done} />} />
  );
}
