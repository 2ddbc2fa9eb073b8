// The version check against the product web site: what it publishes at "/version" and
// "/changelog", and where its installers lie. Without a site the program asks nothing.
import { fetchText, getWebsite } from '../../shared/host';

export const requestTimeoutSeconds = 30;

// A version is digits separated by points, possibly written "v1.3.0" or "Version 1.3.0" and
// followed by a line break. Anything else (an error or maintenance page answered with status
// 200, say) is no version: keeping only its digits would announce an update at every start.
const versionText = /^(?:v|version\s*)?(\d{1,9}(?:\.\d{1,9}){0,5})$/i;

/** The published version read from the site's text, or null when the text is not a version. */
export function publishedVersion(text: string): string | null {
  return versionText.exec(text.trim())?.[1] ?? null;
}

/** The change list as the dialog shows it: "## x" reads "x :", "* x" reads "- x". */
export function rewriteChangelog(text: string): string {
  return text.replace(/## ([^\r\n]*)/g, '$1 :').replace(/\* ([^\r\n]*)/g, '- $1');
}

/** The installer's path below the site for the running system. */
export function downloadPath(system: string, version: string): string {
  if (system === 'linux') return `/downloads/pivoine_${version}_amd64.deb`;
  if (system === 'darwin') return `/downloads/Pivoine_${version}_x64.dmg`;
  return `/downloads/Pivoine_${version}_x64_fr-FR.msi`;
}

/** An address below the site; `site` never ends with "/" once the host gave it. */
export function siteAddress(site: string, path: string): string {
  return site.replace(/\/+$/, '') + path;
}

let siteQuery: Promise<string> | undefined;

/** The product web site, asked of the host once per window; empty when there is none. */
export function productSite(): Promise<string> {
  siteQuery ??= getWebsite().catch((failure: unknown) => {
    siteQuery = undefined;
    throw failure;
  });
  return siteQuery;
}

/** The published version; null when the site answered something else than a version. */
export async function fetchPublishedVersion(site: string): Promise<string | null> {
  return publishedVersion(await fetchText(siteAddress(site, '/version'), requestTimeoutSeconds));
}

export async function fetchChangelog(site: string): Promise<string> {
  return rewriteChangelog(await fetchText(siteAddress(site, '/changelog'), requestTimeoutSeconds));
}
