// The agent runtime's options: the runtime layer itself, response style, language, task tracking, status
// metadata, retries and diagnostics.

import type { AgentRuntimeSettings, DiagnosticsVerbosity, OutputStyle, RetryPolicy } from "../../../lib/agentSettings/agentSettings";
import { SectionLabel, SelectInput, SettingsCard, TextInput, ToggleCard } from "../SectionLabel";
import type { AgentTabProps } from "./AgentSection";

const STYLES: [OutputStyle, string][] = [
  ["default", "Default"],
  ["concise", "Concise — short answers, less prose"],
  ["detailed", "Detailed — thorough explanations"],
  ["technical", "Technical — dense, code-first"],
  ["explanatory", "Explanatory — step-by-step reasoning"],
];

const RETRIES: [RetryPolicy, string][] = [
  ["safe_once", "Retry once (safe)"],
  ["safe_twice", "Retry twice (safe)"],
  ["never", "Never retry"],
];

const VERBOSITY: [DiagnosticsVerbosity, string][] = [
  ["minimal", "Minimal — errors only"],
  ["standard", "Standard"],
  ["verbose", "Verbose — all events"],
];

function Choice<T extends string>(props: { label: string; value: T; options: [T, string][]; onChange(v: T): void }) {
  return (
    <SettingsCard title={props.label}>
      <SelectInput {...props} />
    </SettingsCard>
  );
}

export function TrellCompatTab({ settings, save }: AgentTabProps) {
  const runtime = settings.agentRuntime;
  const set = (patch: Partial<AgentRuntimeSettings>) => save({ ...settings, agentRuntime: { ...runtime, ...patch } });
  return (
    <section className="settings-v2__section">
      <SectionLabel>Runtime</SectionLabel>
      <ToggleCard
        title="Agent Runtime"
        description="Enable the full runtime layer: task tracking, diagnostic events, and permission hooks."
        checked={runtime.enabled}
        onToggle={() => set({ enabled: !runtime.enabled })}
      />
      <Choice label="Response Style" value={runtime.outputStyle} options={STYLES} onChange={(v) => set({ outputStyle: v })} />
      <SettingsCard title="Language">
        <TextInput
          label="Language"
          placeholder="auto, en, ro, fr, de…"
          value={runtime.language === "auto" ? "" : runtime.language}
          onChange={(v) => set({ language: v || "auto" })}
        />
      </SettingsCard>
      <div className="settings-v2__toggles">
        <ToggleCard
          title="Task Tracking"
          description="Show a live task list in the chat while the agent works through multi-step plans."
          checked={runtime.tasksEnabled}
          onToggle={() => set({ tasksEnabled: !runtime.tasksEnabled })}
        />
        <ToggleCard
          title="Status Metadata"
          description="Inject a live status line into the agent context so it knows what it is currently doing."
          checked={runtime.statusLineEnabled}
          onToggle={() => set({ statusLineEnabled: !runtime.statusLineEnabled })}
        />
      </div>
      <Choice label="Error Retry" value={runtime.retryPolicy} options={RETRIES} onChange={(v) => set({ retryPolicy: v })} />
      <Choice label="Diagnostics" value={runtime.diagnosticsVerbosity} options={VERBOSITY} onChange={(v) => set({ diagnosticsVerbosity: v })} />
    </section>
  );
}
