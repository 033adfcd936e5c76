// The AI tab's key fields: one per provider, read from the encrypted key store when the tab opens and stored
// back unchanged; a saved key is announced to the account sync.

import { useEffect, useRef, useState } from "react";
import { gateway } from "../../../platform/gateway";
import { markAccountDirty } from "../../../services/account/accountApi";
import { SectionLabel, TextInput } from "../SectionLabel";

const SAVED_SHOWN_MS = 1800;

const KEY_FIELDS: { provider: "openai" | "openrouter"; label: string; placeholder: string }[] = [
  { provider: "openai", label: "OpenAI", placeholder: "sk-..." },
  { provider: "openrouter", label: "OpenRouter", placeholder: "sk-or-..." },
];

function KeyField({ provider, label, placeholder }: (typeof KEY_FIELDS)[number]) {
  const [key, setKey] = useState("");
  const [shown, setShown] = useState(false);
  const [saved, setSaved] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    let live = true;
    gateway()
      .aiKeys.get(provider)
      .then((stored) => {
        if (live && typeof stored === "string" && stored) setKey(stored);
      })
      .catch(() => {});
    return () => {
      live = false;
      if (timer.current) clearTimeout(timer.current);
    };
  }, [provider]);

  // A failed store is not reported: the key store answers nothing useful about it.
  const save = async () => {
    try {
      await gateway().aiKeys.set(provider, key);
    } catch {
      return;
    }
    markAccountDirty();
    if (timer.current) clearTimeout(timer.current);
    setSaved(true);
    timer.current = setTimeout(() => setSaved(false), SAVED_SHOWN_MS);
  };

  const toggleTitle = `${shown ? "Hide" : "Show"} ${label} API key`;
  return (
    <div className="settings-v2__card">
      <div className="settings-v2__card-text">
        <div className="settings-v2__card-title">{label}</div>
      </div>
      <div className="settings-v2__card-controls">
        <TextInput
          type={shown ? "text" : "password"}
          label={`${label} API key`}
          placeholder={placeholder}
          autoComplete="off"
          spellCheck={false}
          value={key}
          onChange={setKey}
          onEnter={() => void save()}
        />
        <button type="button" className="btn-icon" title={toggleTitle} aria-label={toggleTitle} onClick={() => setShown((v) => !v)}>
          <i className={`codicon codicon-${shown ? "eye-closed" : "eye"}`} aria-hidden="true" />
        </button>
        <button type="button" className="btn btn-primary btn-sm" disabled={!key} onClick={() => void save()}>
          Save
        </button>
        {saved && <span className="settings-v2__ok" role="status">Saved</span>}
      </div>
    </div>
  );
}

export function AIProvidersSection() {
  return (
    <section className="settings-v2__section">
      <h2 className="settings-v2__title">AI Configuration</h2>
      <SectionLabel>Compute Providers</SectionLabel>
      <div className="settings-v2__card-subtitle">
        Configure API keys for various LLM providers. Keys are stored locally and encrypted if supported by your system.
      </div>
      {KEY_FIELDS.map((f) => (
        <KeyField key={f.provider} {...f} />
      ))}
    </section>
  );
}
