// An image held as a data URL, shown through a blob URL: the page loads
// images only from itself or from blobs.

import { useEffect, useState, type ImgHTMLAttributes } from "react";
import { bytesFromDataUrl } from "../client/files";

const typeOf = (url: string) => /^data:([^;,]+)/.exec(url)?.[1] ?? "application/octet-stream";

export function BlobImage({ dataUrl, ...rest }: { dataUrl: string } & Omit<ImgHTMLAttributes<HTMLImageElement>, "src">) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let made: string | null = null;
    try {
      made = URL.createObjectURL(new Blob([bytesFromDataUrl(dataUrl) as BlobPart], { type: typeOf(dataUrl) }));
    } catch {
      made = null;
    }
    setUrl(made);
    return () => {
      if (made) URL.revokeObjectURL(made);
    };
  }, [dataUrl]);
  return url ? <img src={url} {...rest} /> : null;
}
