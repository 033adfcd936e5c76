// The agent's safety settings: the permission mode, the write and remove switches, the read deny patterns and
// the permission rules.

import { useState } from "react";
import type { AgentRuntimePermissionRule, PermissionMode } from "../../../lib/agentSettings/agentSettings";
import { randomId } from "../../../lib/randomId";
import { SectionLabel, SelectInput, SettingsCard, TextInput, ToggleCard } from "../SectionLabel";
import type { AgentTabProps } from "./AgentSection";

const MODES: [PermissionMode, string][] = [
  ["default", "Default — ask before writes and destructive commands"],
  ["accept_edits", "Accept edits — auto-approve file writes and project commands"],
  ["bypass_permissions", "Bypass all — run everything without confirmation"],
];

const ACTIONS: [AgentRuntimePermissionRule["action"], string][] = [
  ["allow", "Allow"],
  ["ask", "Ask"],
  ["deny", "Deny"],
];

const SCOPES: [AgentRuntimePermissionRule["scope"], string][] = [
  ["path_prefix", "Path prefix"],
  ["command_prefix", "Command prefix"],
];
const VALUE_PLACEHOLDER: Record<AgentRuntimePermissionRule["scope"], string> = {
  path_prefix: "/workspace/path",
  command_prefix: "git status",
};

function rulesSummary(n: number): string {
  if (n === 0) return "No custom rules — using global permission mode.";
  return `${n} rule${n === 1 ? "" : "s"} configured.`;
}

export function SafetyTab({ settings, save }: AgentTabProps) {
  const [pattern, setPattern] = useState("");
  const runtime = settings.agentRuntime;
  const rules = runtime.permissionRules;
  const setRuntime = (patch: Partial<typeof runtime>) => save({ ...settings, agentRuntime: { ...runtime, ...patch } });
  const setRule = (id: string, patch: Partial<AgentRuntimePermissionRule>) =>
    setRuntime({ permissionRules: rules.map((r) => (r.id === id ? { ...r, ...patch } : r)) });

  const addPattern = () => {
    const p = pattern.trim();
    if (!p || settings.fileReadDenyPatterns.includes(p)) return;
    save({ ...settings, fileReadDenyPatterns: [...settings.fileReadDenyPatterns, p] });
    setPattern("");
  };

  return (
    <section className="settings-v2__section">
      <SectionLabel>Safety</SectionLabel>
      <SettingsCard title="Permission Mode" subtitle="Controls how much the agent can do without asking you first.">
        <SelectInput label="Permission Mode" value={runtime.permissionMode} options={MODES} onChange={(v) => setRuntime({ permissionMode: v })} />
      </SettingsCard>
      {runtime.permissionMode !== "bypass_permissions" && (
        <div className="settings-v2__toggles">
          <ToggleCard
            title="Allow file writes"
            description="Create and overwrite files without confirmation."
            checked={settings.allowFileWrite}
            onToggle={() => save({ ...settings, allowFileWrite: !settings.allowFileWrite })}
          />
          <ToggleCard
            title="Allow file removes"
            description="Delete files and directories without approval."
            checked={settings.allowFileRemove}
            onToggle={() => save({ ...settings, allowFileRemove: !settings.allowFileRemove })}
          />
        </div>
      )}
      <div className="settings-v2__card settings-v2__card--column">
        <div className="settings-v2__card-title">File Read Deny Patterns</div>
        <div className="settings-v2__card-subtitle">
          Files matching these patterns are never read by the agent (prefix match), for example .env, *.key or id_rsa.
        </div>
        <div className="settings-v2__inline">
          <TextInput
            label="File read deny pattern"
            placeholder="e.g. .env, *.key, id_rsa, secrets/"
            value={pattern}
            onChange={setPattern}
            onEnter={addPattern}
          />
          <button type="button" className="btn btn-ghost btn-sm" onClick={addPattern}>
            Add
          </button>
        </div>
        <div className="settings-v2__chips">
          {settings.fileReadDenyPatterns.map((p) => (
            <span key={p} className="settings-v2__chip">
              {p}
              <button
                type="button"
                aria-label={`Remove pattern ${p}`}
                onClick={() => save({ ...settings, fileReadDenyPatterns: settings.fileReadDenyPatterns.filter((x) => x !== p) })}
              >
                ×
              </button>
            </span>
          ))}
        </div>
      </div>
      <div className="settings-v2__card settings-v2__card--column">
        <div className="settings-v2__card-title">Permission Rules</div>
        <div className="settings-v2__card-subtitle">
          Fine-grained overrides, evaluated before the global permission mode. {rulesSummary(rules.length)}
        </div>
        {rules.map((rule, i) => (
          <div key={rule.id} className="settings-v2__inline" role="group" aria-label={`Rule ${i + 1}`}>
            <SelectInput label="Rule action" value={rule.action} options={ACTIONS} onChange={(v) => setRule(rule.id, { action: v })} />
            <SelectInput label="Rule scope" value={rule.scope} options={SCOPES} onChange={(v) => setRule(rule.id, { scope: v })} />
            <TextInput
              label="Rule value"
              placeholder={VALUE_PLACEHOLDER[rule.scope]}
              value={rule.value}
              onChange={(v) => setRule(rule.id, { value: v })}
            />
            <button type="button" className="btn btn-ghost btn-sm" onClick={() => setRuntime({ permissionRules: rules.filter((r) => r.id !== rule.id) })}>
              Remove
            </button>
          </div>
        ))}
        <div>
          <button
            type="button"
            className="btn btn-ghost btn-sm"
            onClick={() => setRuntime({ permissionRules: [...rules, { id: randomId(), action: "ask", scope: "path_prefix", value: "" }] })}
          >
            Add rule
          </button>
        </div>
      </div>
    </section>
  );
}
