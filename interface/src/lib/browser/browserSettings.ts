// The addresses a browser pane opens: the rules that turn typed text into a URL, and the user's default start
// page, kept in page storage (not synced). Only http, https and about pages are ever stored as the default.

import { browserPageHost, type PageHost } from "../pageStorage";

export const BROWSER_DEFAULT_URL_KEY = "tesmoro.v2.browserDefaultUrl";
export const BROWSER_DEFAULT_FALLBACK = "https://duckduckgo.com/";
// The plugin marketplace page, fixed when the interface is built (VITE_TESMORO_MARKETPLACE_URL). A build
// without one points at a name that never resolves, so no page is opened that nobody chose.
export const MARKETPLACE_URL: string =
  (import.meta.env.VITE_TESMORO_MARKETPLACE_URL as string | undefined) || "https://marketplace.tesmoro.invalid/";

const STARTS_AS_WEB = /^https?:\/\//i;
const STARTS_AS_KEPT = /^(about|data):/i;
const STORABLE_PROTOCOLS = new Set(["http:", "https:", "about:"]);

// Trimmed text as an address: empty is the fallback page, web and about/data addresses are kept as written,
// anything else is taken for a host name and gets "https://" in front.
export function normalizeBrowserUrl(raw: string): string {
  const text = raw.trim();
  if (!text) return BROWSER_DEFAULT_FALLBACK;
  if (STARTS_AS_WEB.test(text) || STARTS_AS_KEPT.test(text)) return text;
  return `https://${text}`;
}

function parsesAsStorable(text: string): boolean {
  try {
    return STORABLE_PROTOCOLS.has(new URL(text).protocol);
  } catch {
    return false;
  }
}

// Text that names a scheme of its own (file:, javascript:, ftp://, mailto:) would otherwise turn into an
// https address by the host-name rule; "localhost:3000" is a host and port, not a scheme.
function namesOtherScheme(text: string): boolean {
  const m = /^([a-z][a-z0-9+.-]*):(.*)$/is.exec(text);
  if (!m || /^(https?|about)$/i.test(m[1])) return false;
  return !/^\d+(\/.*)?$/s.test(m[2]);
}

function storable(raw: string, url: string): boolean {
  return !namesOtherScheme(raw.trim()) && parsesAsStorable(url);
}

export function readBrowserDefaultUrl(host: PageHost = browserPageHost()): string {
  try {
    const stored = host.storage?.getItem(BROWSER_DEFAULT_URL_KEY);
    if (!stored || !stored.trim()) return BROWSER_DEFAULT_FALLBACK;
    const url = normalizeBrowserUrl(stored);
    return storable(stored, url) ? url : BROWSER_DEFAULT_FALLBACK;
  } catch {
    return BROWSER_DEFAULT_FALLBACK;
  }
}

// Stores the default start page; an empty text removes it. Returns false when the text is no http, https or
// about address (a javascript: or file: URL), which is not stored; a refusing storage keeps the current default.
export function writeBrowserDefaultUrl(value: string, host: PageHost = browserPageHost()): boolean {
  const text = value.trim();
  const url = text ? normalizeBrowserUrl(text) : "";
  if (text && !storable(text, url)) return false;
  try {
    if (text) host.storage?.setItem(BROWSER_DEFAULT_URL_KEY, url);
    else host.storage?.removeItem?.(BROWSER_DEFAULT_URL_KEY);
  } catch {
    // storage refused: the current default stays
  }
  return true;
}

// The pane's own rule for text it adopts (the URL field, the pane's stored URL, a mirrored one): blank means
// the default start page.
export function paneBrowserUrl(raw: string | null | undefined, host: PageHost = browserPageHost()): string {
  return raw && raw.trim() ? normalizeBrowserUrl(raw) : readBrowserDefaultUrl(host);
}

// What the pane's notice names: the host with its port, or the whole text when it has none.
export function browserUrlHost(url: string): string {
  try {
    const host = new URL(url).host;
    return host || url;
  } catch {
    return url;
  }
}

// Addresses loaded without asking whether the site allows framing.
export function skipsFramingProbe(url: string): boolean {
  return /^about:/i.test(url.trim());
}

