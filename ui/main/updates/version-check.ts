// The version check against the product web site: what it publishes at "/version" and
// "/changelog", and where its installers lie. Without a site the program asks nothing.
import { fetchText, getWebsite } from '../../shared/host';

export const requestTimeoutSeconds = 30;

/** The published version: the digits and points of the site's text, nothing else. */
export function cleanVersion(text: string): string {
  return text.replace(/[^0-9.]/g, '');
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

export async function fetchPublishedVersion(site: string): Promise<string> {
  return cleanVersion(await fetchText(siteAddress(site, '/version'), requestTimeoutSeconds));
}

export async function fetchChangelog(site: string): Promise<string> {
  return rewriteChangelog(await fetchText(siteAddress(site, '/changelog'), requestTimeoutSeconds));
}
