// The main chunk: the application shell with every view.

import { Shell } from "./shell/Shell";
import { Gallery } from "./start/Gallery";

const gallery = new URLSearchParams(window.location.search).get("gallery") === "1";

export function App() {
  return <Shell views={gallery ? { inbox: () => <Gallery /> } : {}} />;
}
