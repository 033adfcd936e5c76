// The agent's execution limits and switches.

import { SectionLabel, ToggleCard } from "../SectionLabel";
import type { AgentTabProps } from "./AgentSection";

function SliderCard({ title, description, value, min, max, step, shown, onChange, children }: {
  title: string; description: string; value: number; min: number; max: number; step: number; shown: string;
  onChange(n: number): void; children?: React.ReactNode;
}) {
  return (
    <div className="settings-v2__card settings-v2__card--column">
      <div className="settings-v2__slider">
        <span className="settings-v2__card-title">{title}</span>
        <input type="range" aria-label={title} min={min} max={max} step={step} value={value} onChange={(e) => onChange(Number(e.target.value))} />
        <span className="settings-v2__slider-value">{shown}</span>
      </div>
      <div className="settings-v2__card-subtitle">{description}</div>
      {children}
    </div>
  );
}

export function ExecutionTab({ settings, save }: AgentTabProps) {
  const runtime = settings.agentRuntime;
  const compact = settings.autoCompactThreshold;
  return (
    <section className="settings-v2__section">
      <SectionLabel>Execution</SectionLabel>
      <SliderCard
        title="Safety Ceiling"
        description="The agent stops on its own when it is done; this ceiling only fires if it loops unexpectedly."
        min={1}
        max={500}
        step={10}
        value={settings.maxIterations}
        shown={String(settings.maxIterations)}
        onChange={(n) => save({ ...settings, maxIterations: n })}
      />
      <SliderCard
        title="Command Timeout"
        description="Seconds to wait for a shell command before cancelling it."
        min={30}
        max={300}
        step={10}
        value={settings.commandTimeoutSec}
        shown={`${settings.commandTimeoutSec}s`}
        onChange={(n) => save({ ...settings, commandTimeoutSec: n })}
      />
      <SliderCard
        title="Max Command Output"
        description="Characters captured per command and sent to the AI. Lower to save tokens on verbose output."
        min={5000}
        max={50000}
        step={1000}
        value={settings.maxOutputChars}
        shown={`${Math.round(settings.maxOutputChars / 1000)}k`}
        onChange={(n) => save({ ...settings, maxOutputChars: n })}
      />
      <SliderCard
        title="Context Compaction"
        description={
          compact === 0
            ? "Automatic — compacts when the token budget runs low (recommended)."
            : `Compact when context reaches ${compact}% of the model's limit.`
        }
        min={0}
        max={95}
        step={5}
        value={compact}
        shown={compact === 0 ? "Auto" : `${compact}%`}
        onChange={(n) => save({ ...settings, autoCompactThreshold: n })}
      >
        {compact !== 0 && (
          <div>
            <button type="button" className="btn btn-ghost btn-sm" onClick={() => save({ ...settings, autoCompactThreshold: 0 })}>
              Reset to Auto
            </button>
          </div>
        )}
      </SliderCard>
      <div className="settings-v2__toggles">
        <ToggleCard
          title="Auto-generate Task Plan"
          description="Before starting a multi-step task, the agent creates a visible checklist. Uses one extra API call."
          checked={settings.enableTodoPlanning}
          onToggle={() => save({ ...settings, enableTodoPlanning: !settings.enableTodoPlanning })}
        />
        <ToggleCard
          title="Show Raw Tool Output"
          description="Show each tool's input and output in the chat, for debugging."
          checked={settings.verboseToolOutput}
          onToggle={() => save({ ...settings, verboseToolOutput: !settings.verboseToolOutput })}
        />
        <ToggleCard
          title="Notify on Completion"
          description="Show a system notification when the agent finishes a long-running task."
          checked={settings.notifyOnComplete}
          onToggle={() => save({ ...settings, notifyOnComplete: !settings.notifyOnComplete })}
        />
        <ToggleCard
          title="Unattended Mode"
          description="Keep retrying on rate-limit errors (429/529) indefinitely — up to 10-minute backoff. Use when running long tasks unattended."
          checked={runtime.unattendedMode}
          onToggle={() => save({ ...settings, agentRuntime: { ...runtime, unattendedMode: !runtime.unattendedMode } })}
        />
      </div>
    </section>
  );
}
