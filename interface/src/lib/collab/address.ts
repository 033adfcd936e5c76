// The relay address the backend gives carries the session's token in its query; the socket is opened on the
// address without any query and the token goes only in the first frame, out of logs that keep addresses.

export function splitRelayAddress(address: string): { url: string; token: string } {
  const parsed = new URL(address);
  const token = parsed.searchParams.get("token") ?? "";
  parsed.search = "";
  return { url: parsed.toString(), token };
}

const ADOPTED_SCHEMES = ["http:", "https:", "about:"];

/** A shared browser URL another member sent: only web pages and "about:" ones are followed. */
export function isAdoptableBrowserUrl(url: string): boolean {
  try {
    return ADOPTED_SCHEMES.includes(new URL(url).protocol);
  } catch {
    return false;
  }
}
