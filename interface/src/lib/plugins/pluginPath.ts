// The text pasted into the plugins tab's path field, as the path to install from.

const FILE_URL_PREFIX = "file://";

// Trimmed, one leading and one trailing quote removed, and a "file://" prefix removed with the rest URI-decoded
// (text that does not decode keeps its escapes; only the prefix goes).
export function cleanPluginPath(raw: string): string {
  let text = raw.trim().replace(/^["']/, "").replace(/["']$/, "");
  if (text.startsWith(FILE_URL_PREFIX)) {
    const rest = text.slice(FILE_URL_PREFIX.length);
    try {
      text = decodeURIComponent(rest);
    } catch {
      text = rest;
    }
  }
  return text;
}
