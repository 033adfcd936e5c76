// The input area at the foot of the panel: todo card, chips, text area with slash completion, the context
// picker, the mode menu, the model button, the queue and the stop button.

import { useEffect, useMemo, useRef, useState } from "react";
import type { AIChatPanelController } from "../../actions/ai/useAIChatPanelController";
import { CHAT_MODE_META, CHAT_MODES, providerBadge } from "../../lib/ai/chat/panelRules";
import { estimateTokenCount } from "../../lib/ai/tokens";
import { formatSessionCost } from "../../lib/ai/providers";

const DONE_MS = 620;
const TODO_MARKS: Record<string, string> = { completed: "✓", blocked: "!", skipped: "−", in_progress: "•", pending: "○" };

export function ProviderBadge({ provider }: { provider: string }) {
  const badge = providerBadge(provider);
  return <span className={`ai-provider-badge ai-provider-badge--${badge.tone}`} aria-hidden="true">{badge.text}</span>;
}

function ContextPicker({ c, onClose }: { c: AIChatPanelController; onClose(): void }) {
  const [path, setPath] = useState("");
  const [done, setDone] = useState<string | null>(null);
  const file = useRef<HTMLInputElement>(null);
  const finish = (label: string) => (ok: boolean | void) => {
    if (ok === false) return;
    setDone(label);
    setTimeout(onClose, DONE_MS);
  };
  return (
    <div className="ai-context-picker" role="menu" aria-label="Add context">
      <div className="ai-context-picker__title">Add context</div>
      <button type="button" role="menuitem" disabled={c.contextBusy} onClick={() => file.current?.click()}>
        {done === "image" ? "Image attached" : "Attach image"}
      </button>
      <input ref={file} type="file" accept="image/*" multiple hidden onChange={(e) => void c.onAttachmentInputChange(e.target.files).then(finish("image"))} />
      <button type="button" role="menuitem" disabled={c.contextBusy} onClick={() => void c.addCurrentDirectoryContext().then(finish("dir"))}>
        {done === "dir" ? "Directory added" : "Current directory"}
      </button>
      <button type="button" role="menuitem" disabled={c.contextBusy} onClick={() => void c.addActiveEditorContext().then(finish("editor"))}>
        {done === "editor" ? "File added" : "Active file in editor"}
      </button>
      <div className="ai-context-picker__path">
        <input value={path} placeholder="/path/to/file or directory" onChange={(e) => setPath(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && path.trim() && void c.addCustomPathContext(path).then(finish("path"))} />
        <button type="button" disabled={c.contextBusy || !path.trim()} onClick={() => void c.addCustomPathContext(path).then(finish("path"))}>
          {done === "path" ? "✓" : "Load"}
        </button>
      </div>
    </div>
  );
}

export function AIChatComposer({ c }: { c: AIChatPanelController }) {
  const area = useRef<HTMLTextAreaElement>(null);
  const [selection, setSelection] = useState(0);
  const box = useRef<HTMLDivElement>(null);
  const tokens = useMemo(() => estimateTokenCount(c.input), [c.input]);
  const trimmed = c.input.trimStart();
  const completions = trimmed.startsWith("/") && !/\s/.test(trimmed)
    ? c.slashCommands.filter((s) => s.cmd.startsWith(trimmed.toLowerCase()))
    : [];
  useEffect(() => setSelection(0), [trimmed]);
  useEffect(() => {
    if (!c.contextPickerOpen && !c.modeMenuOpen) return;
    const onDown = (e: MouseEvent) => {
      if (!box.current?.contains(e.target as Node)) {
        c.setContextPickerOpen(false);
        c.setModeMenuOpen(false);
      }
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        c.setContextPickerOpen(false);
        c.setModeMenuOpen(false);
      }
    };
    document.addEventListener("mousedown", onDown, true);
    window.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown, true);
      window.removeEventListener("keydown", onKey);
    };
  }, [c.contextPickerOpen, c.modeMenuOpen, c.setContextPickerOpen, c.setModeMenuOpen]);

  const onKeyDown = (e: React.KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "@" && (c.input === "" || /\s$/.test(c.input))) {
      e.preventDefault();
      c.setContextPickerOpen(true);
      return;
    }
    if (completions.length > 0) {
      const chosen = completions[Math.min(selection, completions.length - 1)];
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        const step = e.key === "ArrowDown" ? 1 : completions.length - 1;
        setSelection((s) => (s + step) % completions.length);
        return;
      }
      if (e.key === "Tab") {
        e.preventDefault();
        c.setInput(chosen.cmd);
        return;
      }
      if (e.key === "Escape") {
        e.preventDefault();
        c.setInput("");
        return;
      }
      if (e.key === "Enter" && !e.shiftKey && chosen.cmd !== trimmed) {
        e.preventDefault();
        c.setInput(chosen.cmd);
        return;
      }
    }
    c.onInputKeyDown(e);
  };

  const meta = c.catalogue[c.provider ?? "openai"];
  const model = meta?.models.find((m) => m.id === c.modelId);
  const cost = formatSessionCost();
  const mode = CHAT_MODE_META[c.chatMode];
  return (
    <div
      ref={box}
      className={`ai-composer${c.dropTarget ? " is-drop-target" : ""}`}
      onDragOver={c.onComposerDragOver}
      onDragLeave={c.onComposerDragLeave}
      onDrop={(e) => void c.onComposerDrop(e)}
    >
      {(c.loading || c.activity) && (
        <div className="ai-composer__activity">{c.activity === "rate_limit" ? "Rate limited · retrying…" : c.activity || "Thinking…"}</div>
      )}
      {c.todos.length > 0 && (
        <div className="ai-todo">
          <div className="ai-todo__title">Todo</div>
          {c.todos.map((t) => (
            <div key={t.id} className={`ai-todo__item ai-todo__item--${t.status}`}>
              <span className="ai-todo__mark">{TODO_MARKS[t.status] ?? "○"}</span>
              <span>{t.status === "in_progress" ? t.activeForm : t.text}</span>
            </div>
          ))}
        </div>
      )}
      {(c.attachments.length > 0 || c.contextEntries.length > 0) && (
        <div className="ai-composer__chips">
          {c.attachments.map((a) => (
            <span key={a.id} className="ai-chip ai-chip--image">
              <img src={a.dataUrl} alt="" className="ai-chip__thumb" />
              <span className="ai-chip__name">{a.name}</span>
              <button type="button" aria-label={`Remove ${a.name}`} onClick={() => c.removeAttachment(a.id)}>×</button>
            </span>
          ))}
          {c.contextEntries.map((e) => (
            <span key={e.id} className="ai-chip ai-chip--context" title={e.label}>
              <i className={`codicon codicon-${e.label.startsWith("Directory ") ? "folder" : "file"}`} aria-hidden="true" />
              <span className="ai-chip__name">{e.label.replace(/^Directory /, "")}</span>
              <button type="button" aria-label={`Remove ${e.label}`} onClick={() => c.removeManualContext(e.id)}>×</button>
            </span>
          ))}
        </div>
      )}
      {completions.length > 0 && (
        <div className="ai-slash-list" role="listbox" aria-label="Commands">
          {completions.map((s, i) => (
            <div key={s.cmd} role="option" aria-selected={i === selection} className={`ai-slash-list__item${i === selection ? " is-active" : ""}`}
              onMouseDown={(e) => {
                e.preventDefault();
                c.setInput(s.cmd);
                area.current?.focus();
              }}>
              <span className="ai-slash-list__command">{s.cmd}</span>
              <span className="ai-slash-list__description">{s.description}</span>
            </div>
          ))}
        </div>
      )}
      <textarea
        ref={area}
        className="ai-composer__input"
        aria-label="Message"
        rows={3}
        value={c.input}
        placeholder={c.loading ? "Type and press Enter to queue..." : "@ for context, / for commands"}
        onChange={(e) => c.setInput(e.target.value)}
        onKeyDown={onKeyDown}
        onPaste={c.onComposerPaste}
      />
      <div className="ai-composer__meta">
        {tokens} tokens
        {c.attachments.length > 0 && ` · ${c.attachments.length} image${c.attachments.length === 1 ? "" : "s"}`}
        {cost && ` · ${cost}`}
      </div>
      <div className="ai-composer__toolbar">
        <button type="button" className="ai-composer__tool" title="Add context" aria-label="Add context" onClick={() => c.setContextPickerOpen(!c.contextPickerOpen)}>@</button>
        <div className="ai-composer__mode">
          <button type="button" className="ai-composer__tool ai-composer__mode-button" aria-haspopup="menu" aria-label={`Chat mode ${mode.label}`}
            style={{ color: mode.accent }} onClick={() => c.setModeMenuOpen(!c.modeMenuOpen)}>
            {mode.label}
          </button>
          {c.modeMenuOpen && (
            <div className="ai-panel__mode-menu" role="menu">
              {CHAT_MODES.map((m) => (
                <button key={m} type="button" role="menuitemradio" aria-checked={m === c.chatMode} onClick={() => c.handleChatModeChange(m)}>
                  <span style={{ color: CHAT_MODE_META[m].accent }}>{CHAT_MODE_META[m].label}</span>
                  <span className="ai-panel__mode-description">{CHAT_MODE_META[m].description}</span>
                </button>
              ))}
            </div>
          )}
        </div>
        <button type="button" className="ai-composer__model" title="Choose AI model" onClick={c.openModelPicker}>
          {c.provider && <ProviderBadge provider={c.provider} />}
          <span>{model?.label ?? c.modelId}</span>
        </button>
        <span className="ai-composer__spacer" />
        {c.loading && c.queueLength > 0 && <span className="ai-composer__queue">{c.queueLength} queued</span>}
        {c.loading && <button type="button" className="ai-btn ai-btn--stop" onClick={c.stopAgent}>Stop</button>}
      </div>
      {c.contextPickerOpen && <ContextPicker c={c} onClose={() => c.setContextPickerOpen(false)} />}
    </div>
  );
}
