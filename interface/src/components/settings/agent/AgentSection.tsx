// The "agent" tab: the agent settings record in five sections. The tab reads the record once when it opens
// and stores every change at once; the policy and the engine read it afresh at every use.

import { useCallback, useState } from "react";
import { readAgentSettings, saveAgentSettings, type AgentSettings } from "../../../lib/agentSettings/agentSettings";
import { ExecutionTab } from "./ExecutionTab";
import { InstructionsTab } from "./InstructionsTab";
import { McpTab } from "./McpTab";
import { SafetyTab } from "./SafetyTab";
import { TrellCompatTab } from "./TrellCompatTab";

export type SaveAgentSettings = (next: AgentSettings) => void;

export interface AgentTabProps {
  settings: AgentSettings;
  save: SaveAgentSettings;
}

export function AgentSection() {
  const [settings, setSettings] = useState<AgentSettings>(() => readAgentSettings());
  const save = useCallback<SaveAgentSettings>((next) => {
    setSettings(next);
    saveAgentSettings(next);
  }, []);
  return (
    <div className="settings-v2__agent">
      <h2 className="settings-v2__title">Agent Configuration</h2>
      <SafetyTab settings={settings} save={save} />
      <ExecutionTab settings={settings} save={save} />
      <InstructionsTab settings={settings} save={save} />
      <McpTab settings={settings} save={save} />
      <TrellCompatTab settings={settings} save={save} />
    </div>
  );
}
