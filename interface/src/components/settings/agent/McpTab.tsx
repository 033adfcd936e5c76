// The agent's MCP servers: the list with its switches, one editor at a time, and a test that asks the server
// for its tools. An edit or a removal forgets the tools discovered at the server's previous address.

import { useEffect, useRef, useState } from "react";
import type { McpServer } from "../../../lib/agentSettings/agentSettings";
import { randomId } from "../../../lib/randomId";
import { gateway } from "../../../platform/gateway";
import { invalidateMcpToolCache } from "../../../services/ai/mcpToolCache";
import { SectionLabel, TextInput } from "../SectionLabel";
import type { AgentTabProps } from "./AgentSection";

interface Draft {
  name: string;
  url: string;
  enabled: boolean;
  description: string;
}

interface TestResult {
  serverId: string;
  ok: boolean;
  message: string;
}

const DRAFT_FIELDS: { field: "name" | "url" | "description"; label: string; placeholder: string }[] = [
  { field: "name", label: "Server name", placeholder: "Server name (e.g. my-tools)" },
  { field: "url", label: "Server URL", placeholder: "http://localhost:3000/mcp" },
  { field: "description", label: "Server description", placeholder: "Description (optional)" },
];

const EMPTY_DRAFT: Draft = { name: "", url: "", enabled: true, description: "" };

// What a tools/list answer says: its error, or how many tools it offers.
function describeAnswer(answer: unknown): { ok: boolean; message: string } {
  const a = (answer ?? {}) as { error?: unknown; result?: { tools?: unknown } };
  if (typeof a.error === "string") return { ok: false, message: a.error };
  const tools = a.result?.tools;
  return { ok: true, message: `Connected — ${Array.isArray(tools) ? tools.length : "?"} tool(s) discovered` };
}

export function McpTab({ settings, save }: AgentTabProps) {
  const [draft, setDraft] = useState<Draft>(EMPTY_DRAFT);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [test, setTest] = useState<TestResult | null>(null);
  const [testing, setTesting] = useState<string | null>(null);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  const servers = settings.mcpServers;
  const editorOpen = adding || editingId !== null;

  const closeEditor = () => {
    setAdding(false);
    setEditingId(null);
    setDraft(EMPTY_DRAFT);
  };
  const saveDraft = () => {
    if (!draft.name.trim() || !draft.url.trim()) return;
    const description = draft.description ? { description: draft.description } : {};
    if (editingId) {
      const previous = servers.find((s) => s.id === editingId);
      if (previous) invalidateMcpToolCache(previous.url);
      save({
        ...settings,
        mcpServers: servers.map((s) =>
          s.id === editingId ? { id: s.id, name: draft.name, url: draft.url, enabled: draft.enabled, ...description } : s,
        ),
      });
    } else {
      save({ ...settings, mcpServers: [...servers, { id: randomId(), name: draft.name, url: draft.url, enabled: draft.enabled, ...description }] });
    }
    closeEditor();
  };
  const remove = (server: McpServer) => {
    invalidateMcpToolCache(server.url);
    save({ ...settings, mcpServers: servers.filter((s) => s.id !== server.id) });
    if (editingId === server.id) closeEditor();
  };
  const runTest = async (server: McpServer) => {
    setTesting(server.id);
    let result: { ok: boolean; message: string };
    try {
      result = describeAnswer(await gateway().util.mcpCall({ url: server.url, method: "tools/list" }));
    } catch (e) {
      result = { ok: false, message: e instanceof Error ? e.message : String(e) };
    }
    if (!live.current) return;
    setTesting(null);
    setTest({ serverId: server.id, ...result });
  };

  return (
    <section className="settings-v2__section">
      <SectionLabel>MCP Servers</SectionLabel>
      <div className="settings-v2__card-subtitle">Configure HTTP/HTTPS MCP servers. Their tools are available to the agent during a session.</div>
      {servers.length === 0 && (
        <div className="settings-v2__card settings-v2__card--dashed settings-v2__card--column">
          <div className="settings-v2__card-title">No MCP servers</div>
          <div className="settings-v2__card-subtitle">Add an HTTP/HTTPS MCP server to give the agent access to external tools and APIs.</div>
        </div>
      )}
      {servers.map((server) => (
        <div key={server.id} className="settings-v2__card settings-v2__card--column" aria-label={`MCP server ${server.name}`}>
          <div className="settings-v2__inline">
            <span
              role="switch"
              tabIndex={0}
              aria-checked={server.enabled}
              aria-label={`Enable ${server.name}`}
              className={`settings-v2__switch${server.enabled ? " is-on" : ""}`}
              onClick={() => save({ ...settings, mcpServers: servers.map((s) => (s.id === server.id ? { ...s, enabled: !s.enabled } : s)) })}
            />
            <span className="settings-v2__card-title">{server.name}</span>
            <span className="settings-v2__muted">{server.url}</span>
            <span className="settings-v2__spacer" />
            <button type="button" className="btn btn-ghost btn-sm" disabled={testing === server.id} onClick={() => void runTest(server)}>
              test
            </button>
            <button
              type="button"
              className="btn btn-ghost btn-sm"
              onClick={() => {
                setAdding(false);
                setEditingId(server.id);
                setDraft({ name: server.name, url: server.url, enabled: server.enabled, description: server.description ?? "" });
              }}
            >
              edit
            </button>
            <button type="button" className="btn btn-ghost btn-sm" onClick={() => remove(server)}>
              remove
            </button>
          </div>
          {test?.serverId === server.id && (
            <div className={test.ok ? "settings-v2__ok" : "settings-v2__error"} role="status">
              {test.message}
            </div>
          )}
        </div>
      ))}
      {editorOpen ? (
        <div className="settings-v2__card settings-v2__card--column" aria-label="MCP server editor">
          {DRAFT_FIELDS.map((f) => (
            <TextInput
              key={f.field}
              label={f.label}
              placeholder={f.placeholder}
              value={draft[f.field]}
              onChange={(v) => setDraft({ ...draft, [f.field]: v })}
            />
          ))}
          <div className="settings-v2__inline">
            <button type="button" className="btn btn-primary btn-sm" disabled={!draft.name.trim() || !draft.url.trim()} onClick={saveDraft}>
              Save
            </button>
            <button type="button" className="btn btn-ghost btn-sm" onClick={closeEditor}>
              Cancel
            </button>
          </div>
        </div>
      ) : (
        <div>
          <button type="button" className="btn btn-ghost btn-sm" onClick={() => setAdding(true)}>
            <i className="codicon codicon-add" aria-hidden="true" />
            Add MCP Server
          </button>
        </div>
      )}
    </section>
  );
}
