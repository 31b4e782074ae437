// Files the document writers bundle (fonts, the colour profile), read once
// through the program's own assets; tests read them from disk instead.

import latinRegular from "@fontsource/figtree/files/figtree-latin-300-normal.woff?url";
import extendedRegular from "@fontsource/figtree/files/figtree-latin-ext-300-normal.woff?url";
import latinBold from "@fontsource/figtree/files/figtree-latin-600-normal.woff?url";
import extendedBold from "@fontsource/figtree/files/figtree-latin-ext-600-normal.woff?url";
import colourProfile from "./assets/sRGB.icc?url";

export const ASSET_URLS = {
  "figtree-latin-300-normal.woff": latinRegular,
  "figtree-latin-ext-300-normal.woff": extendedRegular,
  "figtree-latin-600-normal.woff": latinBold,
  "figtree-latin-ext-600-normal.woff": extendedBold,
  "sRGB.icc": colourProfile,
} as const;
export type AssetName = keyof typeof ASSET_URLS;

/** Reads one bundled file by name. */
export type AssetSource = (name: AssetName) => Promise<Uint8Array>;

async function fetchBundled(name: AssetName): Promise<Uint8Array> {
  const response = await fetch(ASSET_URLS[name]);
  if (!response.ok) throw new Error(`${name}: ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

let source: AssetSource = fetchBundled;
const loaded = new Map<AssetName, Promise<Uint8Array>>();

export function setAssetSource(next: AssetSource) {
  source = next;
  loaded.clear();
}

/** The bytes of a bundled file; a failed read is forgotten so that the next try reads again. */
export function bundledAsset(name: AssetName): Promise<Uint8Array> {
  let bytes = loaded.get(name);
  if (!bytes) {
    bytes = source(name);
    loaded.set(name, bytes);
    bytes.catch(() => loaded.delete(name));
  }
  return bytes;
}
