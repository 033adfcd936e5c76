// Tools discovered per MCP server URL, kept for the page's lifetime. A failed discovery is kept as "failed" so
// a server that does not answer is not asked again on every request; editing or removing a server in the
// settings forgets its entry, so the next request discovers it afresh.

export interface McpDiscoveredTool {
  server: string;
  name: string;
  description: string;
  inputSchema: Record<string, unknown>;
}

export type McpCacheEntry = McpDiscoveredTool[] | "failed";

const entries = new Map<string, McpCacheEntry>();

/** The cached entry of one server URL, or undefined when it was never discovered (or was forgotten). */
export function cachedMcpTools(url: string): McpCacheEntry | undefined {
  return entries.get(url);
}

export function cacheMcpTools(url: string, entry: McpCacheEntry): void {
  entries.set(url, entry);
}

/** Forgets one URL's entry, or every entry without a URL. */
export function invalidateMcpToolCache(url?: string): void {
  if (url === undefined) entries.clear();
  else entries.delete(url);
}
