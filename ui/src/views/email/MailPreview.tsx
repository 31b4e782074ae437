// The HTML mail as it will look, in a frame of its own.

import { useEffect, useState } from "react";
import { useBlobUrl } from "../../components/hooks";
import { t } from "../../i18n";
import "./email.css";

/** The HTML mail in a frame of its own: no scripts, the logo through a blob URL. */
export function MailPreview({ html, logo }: { html: string; logo: string | null }) {
  const logoUrl = useBlobUrl(logo);
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    const shown = logoUrl ? html.replace('src="cid:logo"', `src="${logoUrl}"`) : html;
    const made = URL.createObjectURL(new Blob([shown], { type: "text/html" }));
    setUrl(made);
    return () => URL.revokeObjectURL(made);
  }, [html, logoUrl]);
  return url ? <iframe className="mail-preview" title={t("email.review.previewSummary")} sandbox="allow-same-origin" src={url} /> : null;
}
