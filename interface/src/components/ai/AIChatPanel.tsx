// The assistant's side panel: header with title, context gauge, memory, history and new-conversation
// buttons; the conversation; the composer. Its state lives in useAIChatPanelController.

import { useEffect, useState } from "react";
import { createPortal } from "react-dom";
import { useAIChatPanelController } from "../../actions/ai/useAIChatPanelController";
import { CONTEXT_WARNING_TEXT, contextGauge, showContextWarning, warningDismissedAfter } from "../../lib/ai/chat/panelRules";
import { AIChatComposer } from "./AIChatComposer";
import { HistoryModal, ModelPicker } from "./AiModals";
import { MessageList } from "./MessageList";
import "./aiPanel.css";

export function AIChatPanel() {
  const c = useAIChatPanelController();
  const [dismissed, setDismissed] = useState(false);
  const [memoryOpen, setMemoryOpen] = useState(false);
  useEffect(() => setDismissed((d) => warningDismissedAfter(d, c.gaugeTokens)), [c.gaugeTokens]);
  // The shell takes the panel's width as its own.
  useEffect(() => {
    const shell = document.querySelector<HTMLElement>(".app-ai-shell");
    if (!shell) return;
    shell.style.width = `${c.width}px`;
    shell.style.flexBasis = `${c.width}px`;
  }, [c.width]);
  const gauge = contextGauge(c.gaugeTokens);
  const hasKeys = !!c.available && c.available.length > 0;
  return (
    <div className="ai-panel">
      <div className="ai-panel__resize" role="separator" aria-label="Resize AI panel" onMouseDown={(e) => {
        e.preventDefault();
        c.startResize(e.clientX);
      }} />
      <div className="ai-panel__header">
        <span className="ai-panel__title" title={c.title}>{c.title}</span>
        {c.gaugeTokens > 0 && (
          <span className={`ai-gauge ai-gauge--${gauge.level}`} tabIndex={0}>
            <span className="ai-gauge__label">{gauge.label}</span>
            <span className="ai-gauge__card" role="tooltip">
              <span>Context window:</span>
              <span>{gauge.percent}% full</span>
              <span>{gauge.usage}</span>
              <span>The system will automatically compress prior messages as it approaches context limits</span>
            </span>
          </span>
        )}
        {c.memory.length > 0 && (
          <button type="button" className="ai-panel__icon" title={`What I remember (${c.memory.length} note${c.memory.length === 1 ? "" : "s"})`}
            onClick={() => setMemoryOpen(!memoryOpen)}>
            <i className="codicon codicon-lightbulb" aria-hidden="true" />
          </button>
        )}
        <button type="button" className="ai-panel__icon" title="History" aria-label="History" onClick={() => c.setHistoryOpen(true)}>
          <i className="codicon codicon-history" aria-hidden="true" />
        </button>
        <button type="button" className="ai-panel__icon" title="New conversation" aria-label="New conversation" onClick={c.startNewConversation}>
          <i className="codicon codicon-add" aria-hidden="true" />
        </button>
      </div>
      {memoryOpen && c.memory.length > 0 && (
        <ul className="ai-panel__memory">{c.memory.map((m, i) => <li key={i}>{m}</li>)}</ul>
      )}
      {showContextWarning(c.gaugeTokens, dismissed) && (
        <div className="ai-panel__warning" role="status">
          <span>{CONTEXT_WARNING_TEXT}</span>
          <button type="button" aria-label="Dismiss" onClick={() => setDismissed(true)}>×</button>
        </div>
      )}
      <MessageList c={c} />
      {hasKeys && c.provider && <AIChatComposer c={c} />}
      {c.historyOpen && createPortal(<HistoryModal c={c} />, document.body)}
      {c.pickerOpen && createPortal(<ModelPicker c={c} />, document.body)}
    </div>
  );
}

export default AIChatPanel;
