// Escapes a value for HTML text and double-quoted attributes. The ampersand goes first so existing entities
// are escaped too; the single quote is left alone.
export function esc(value: unknown): string {
  const text = value === null || value === undefined ? "" : String(value);
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}
