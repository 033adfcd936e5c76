// The AI tab's OpenRouter catalog: the user's own model ids, each change stored whole at once.

import { useState } from "react";
import { readOpenRouterModels, saveOpenRouterModels, type OpenRouterModel } from "../../../lib/ai/providers";
import { SectionLabel, TextInput } from "../SectionLabel";

export function ModelsSection() {
  const [models, setModels] = useState<OpenRouterModel[]>(() => readOpenRouterModels());
  const [id, setId] = useState("");
  const [name, setName] = useState("");

  const store = (next: OpenRouterModel[]) => {
    setModels(next);
    saveOpenRouterModels(next);
  };
  const add = () => {
    const trimmed = id.trim();
    if (!trimmed || models.some((m) => m.id === trimmed)) return;
    store([...models, { id: trimmed, label: name.trim() || trimmed }]);
    setId("");
    setName("");
  };

  return (
    <section className="settings-v2__section">
      <h2 className="settings-v2__title">Model Management</h2>
      <SectionLabel>OpenRouter Catalog</SectionLabel>
      <div className="settings-v2__card-subtitle">Add custom model IDs from OpenRouter to use them in the chat panel.</div>
      <div className="settings-v2__inline">
        <TextInput label="Model ID" placeholder="Model ID (e.g. anthropic/claude-3-opus)" value={id} onChange={setId} onEnter={add} />
        <TextInput label="Friendly Name" placeholder="Friendly Name" value={name} onChange={setName} onEnter={add} />
        <button type="button" className="btn btn-primary btn-sm" disabled={!id.trim()} onClick={add}>
          Add to Catalog
        </button>
      </div>
      {models.map((m) => (
        <div key={m.id} className="settings-v2__card" aria-label={`Model ${m.label}`}>
          <div className="settings-v2__card-text">
            <div className="settings-v2__card-title">{m.label}</div>
            <div className="settings-v2__card-subtitle">{m.id}</div>
          </div>
          <button type="button" className="btn btn-ghost btn-sm" onClick={() => store(models.filter((x) => x.id !== m.id))}>
            Remove
          </button>
        </div>
      ))}
    </section>
  );
}
