// A minimal client for MCP servers over the bridge's mcpCall: tool discovery (cached per server URL, a failed
// discovery included), tool calls, resources, and the note that tells the model which tools exist.

import { cacheMcpTools, cachedMcpTools, invalidateMcpToolCache, type McpDiscoveredTool } from "./mcpToolCache";

export { invalidateMcpToolCache };
export type { McpDiscoveredTool };

export interface McpResource {
  uri: string;
  name?: string;
  description?: string;
  mimeType?: string;
}

type McpBridge = (request: { url: string; method: string; params: unknown }) => Promise<unknown>;

function bridge(): McpBridge {
  const call = typeof window === "undefined" ? undefined : window.api?.util?.mcpCall;
  if (!call) throw new Error("IPC bridge unavailable");
  return call as unknown as McpBridge;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

async function request(url: string, method: string, params: unknown): Promise<unknown> {
  const reply = await bridge()({ url, method, params });
  if (isObject(reply) && "error" in reply && reply.error !== undefined && reply.error !== null) throw new Error(String(reply.error));
  return isObject(reply) ? reply.result : undefined;
}

/** The tools a server offers; [] when discovery failed (remembered until the cache entry is forgotten). */
export async function discoverMcpTools(serverName: string, url: string): Promise<McpDiscoveredTool[]> {
  const cached = cachedMcpTools(url);
  if (cached !== undefined) return cached === "failed" ? [] : cached;
  try {
    try {
      await request(url, "initialize", { protocolVersion: "2024-11-05", capabilities: { tools: {} }, clientInfo: { name: "Tesmoro", version: "1.0" } });
    } catch {
      // a server may answer tools/list without an initialize
    }
    const result = await request(url, "tools/list", {});
    const list = isObject(result) && Array.isArray(result.tools) ? result.tools : [];
    const tools: McpDiscoveredTool[] = list
      .filter((t): t is Record<string, unknown> => isObject(t) && typeof t.name === "string" && t.name !== "")
      .map((t) => ({
        server: serverName,
        name: t.name as string,
        description: typeof t.description === "string" ? t.description : `MCP tool: ${t.name as string}`,
        inputSchema: isObject(t.inputSchema) ? t.inputSchema : { type: "object" },
      }));
    cacheMcpTools(url, tools);
    return tools;
  } catch {
    cacheMcpTools(url, "failed");
    return [];
  }
}

export function qualifiedMcpName(tool: McpDiscoveredTool): string {
  return `mcp__${tool.server}__${tool.name}`;
}

function itemText(item: unknown): string {
  if (!isObject(item)) return String(item ?? "");
  if (item.type === "text") return typeof item.text === "string" ? item.text : "";
  if (item.type === "image") return `[image: ${typeof item.mimeType === "string" ? item.mimeType : "unknown"}]`;
  if (item.type === "resource") {
    const resource = isObject(item.resource) ? item.resource : item;
    return `[resource: ${typeof resource.uri === "string" ? resource.uri : "unknown"}]`;
  }
  return typeof item.text === "string" ? item.text : JSON.stringify(item);
}

export async function callMcpTool(url: string, toolName: string, args: Record<string, unknown>): Promise<string> {
  const result = await request(url, "tools/call", { name: toolName, arguments: args });
  if (!isObject(result)) return result === undefined || result === null ? "(no output)" : String(result);
  const content = Array.isArray(result.content) ? result.content : null;
  if (result.isError) {
    const text = content ? content.map((c) => (isObject(c) && typeof c.text === "string" ? c.text : JSON.stringify(c))).join("\n") : String(result.text ?? "");
    throw new Error("MCP tool error: " + text.slice(0, 1000));
  }
  if (content) return content.map(itemText).filter((t) => t !== "").join("\n");
  if (typeof result.text === "string") return result.text;
  return JSON.stringify(result, null, 2);
}

export async function listMcpResources(url: string): Promise<McpResource[]> {
  const result = await request(url, "resources/list", {});
  const list = isObject(result) && Array.isArray(result.resources) ? result.resources : [];
  return list.filter((r): r is McpResource => isObject(r) && typeof r.uri === "string" && r.uri !== "");
}

export async function readMcpResource(url: string, uri: string): Promise<string> {
  const result = await request(url, "resources/read", { uri });
  const contents = isObject(result) && Array.isArray(result.contents) ? result.contents : [];
  const parts = contents.map((c) => {
    if (isObject(c) && typeof c.text === "string") return c.text;
    if (isObject(c) && typeof c.uri === "string") return `[resource] ${c.uri}`;
    return JSON.stringify(c);
  });
  return parts.length ? parts.join("\n") : "(empty resource)";
}

/** The system text's list of MCP tools by server; "" without tools. */
export function buildMcpSystemNote(tools: readonly McpDiscoveredTool[]): string {
  if (!tools.length) return "";
  const lines = ["\n---\nMCP TOOLS (call via mcp_call tool):"];
  const servers: string[] = [];
  for (const t of tools) if (!servers.includes(t.server)) servers.push(t.server);
  for (const server of servers) {
    lines.push(`Server: ${server}`);
    for (const t of tools.filter((x) => x.server === server)) lines.push(`  • ${t.name} — ${t.description}`);
  }
  lines.push('To call: mcp_call { server: "<server-name>", tool: "<tool-name>", arguments: {...} }');
  return lines.join("\n");
}
