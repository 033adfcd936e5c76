// The agent's instructions: the global text and the user's skills, each optionally tied to saved workspaces.

import { useState } from "react";
import type { AgentSkill } from "../../../lib/agentSettings/agentSettings";
import { randomId } from "../../../lib/randomId";
import { readSavedWorkspaces } from "../../../lib/workspace/savedWorkspaces";
import { SectionLabel, TextInput } from "../SectionLabel";
import type { AgentTabProps } from "./AgentSection";

function WorkspaceChips({ workspaces, chosen, onToggle }: {
  workspaces: { id: string; name: string }[]; chosen: string[]; onToggle(id: string): void;
}) {
  return (
    <div className="settings-v2__chips">
      {workspaces.map((w) => (
        <button
          key={w.id}
          type="button"
          className={`settings-v2__chip${chosen.includes(w.id) ? " is-on" : ""}`}
          aria-pressed={chosen.includes(w.id)}
          onClick={() => onToggle(w.id)}
        >
          {w.name}
        </button>
      ))}
    </div>
  );
}

const toggled = (list: string[], id: string) => (list.includes(id) ? list.filter((x) => x !== id) : [...list, id]);

export function InstructionsTab({ settings, save }: AgentTabProps) {
  const [workspaces] = useState(() => readSavedWorkspaces().map((w) => ({ id: w.id, name: w.name })));
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [instructions, setInstructions] = useState("");
  const [linked, setLinked] = useState<string[]>([]);
  const setSkill = (id: string, patch: Partial<AgentSkill>) =>
    save({ ...settings, skills: settings.skills.map((s) => (s.id === id ? { ...s, ...patch } : s)) });

  const addSkill = () => {
    if (!name.trim() || !instructions.trim()) return;
    const skill: AgentSkill = {
      id: randomId(),
      name: name.trim(),
      description: description.trim(),
      instructions: instructions.trim(),
      enabled: true,
      workspaceIds: linked,
    };
    save({ ...settings, skills: [...settings.skills, skill] });
    setName("");
    setDescription("");
    setInstructions("");
    setLinked([]);
  };

  return (
    <section className="settings-v2__section">
      <SectionLabel>Instructions</SectionLabel>
      <div className="settings-v2__card settings-v2__card--column">
        <div className="settings-v2__card-title">Global Instructions</div>
        <textarea
          className="field-input settings-v2__textarea"
          aria-label="Global Instructions"
          value={settings.customInstructions}
          onChange={(e) => save({ ...settings, customInstructions: e.target.value })}
        />
      </div>
      <div className="settings-v2__card settings-v2__card--column">
        <div className="settings-v2__card-title">Skills</div>
        <div className="settings-v2__card-subtitle">
          Modular instructions injected into the agent context. Each skill can be scoped to specific workspaces.
        </div>
        {settings.skills.map((skill) => (
          <div key={skill.id} className="settings-v2__skill" aria-label={`Skill ${skill.name}`}>
            <div className="settings-v2__inline">
              <span
                role="switch"
                tabIndex={0}
                aria-checked={skill.enabled}
                aria-label={`Enable ${skill.name}`}
                className={`settings-v2__switch${skill.enabled ? " is-on" : ""}`}
                onClick={() => setSkill(skill.id, { enabled: !skill.enabled })}
                onKeyDown={(e) => {
                  if (e.key === "Enter" || e.key === " ") {
                    e.preventDefault();
                    setSkill(skill.id, { enabled: !skill.enabled });
                  }
                }}
              />
              <span className="settings-v2__card-title">{skill.name}</span>
              {skill.description && <span className="settings-v2__muted">{skill.description}</span>}
              <button
                type="button"
                className="btn-icon"
                aria-label={`Remove skill ${skill.name}`}
                onClick={() => save({ ...settings, skills: settings.skills.filter((s) => s.id !== skill.id) })}
              >
                <i className="codicon codicon-trash" aria-hidden="true" />
              </button>
            </div>
            <WorkspaceChips
              workspaces={workspaces}
              chosen={skill.workspaceIds}
              onToggle={(id) => setSkill(skill.id, { workspaceIds: toggled(skill.workspaceIds, id) })}
            />
            <div className="settings-v2__skill-text">{skill.instructions}</div>
          </div>
        ))}
      </div>
      <div className="settings-v2__card settings-v2__card--column">
        <div className="settings-v2__card-title">New Skill</div>
        {workspaces.length > 0 && <WorkspaceChips workspaces={workspaces} chosen={linked} onToggle={(id) => setLinked((l) => toggled(l, id))} />}
        <TextInput label="Skill name" placeholder="Name" value={name} onChange={setName} />
        <TextInput label="Skill description" placeholder="Description (optional)" value={description} onChange={setDescription} />
        <textarea
          className="field-input settings-v2__textarea"
          aria-label="Skill instructions"
          placeholder="Instructions"
          value={instructions}
          onChange={(e) => setInstructions(e.target.value)}
        />
        <div>
          <button type="button" className="btn btn-primary btn-sm" disabled={!name.trim() || !instructions.trim()} onClick={addSkill}>
            Add Skill
          </button>
        </div>
      </div>
    </section>
  );
}
