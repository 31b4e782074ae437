// The main chunk: the application shell with every view.

import { Shell } from "./shell/Shell";

export function App() {
  return <Shell />;
}
