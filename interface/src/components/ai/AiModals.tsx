// The panel's two full-window dialogs: the conversation history and the model picker.

import type { AIChatPanelController } from "../../actions/ai/useAIChatPanelController";
import { ProviderBadge } from "./AIChatComposer";

export function HistoryModal({ c }: { c: AIChatPanelController }) {
  const total = c.conversations.length;
  const shown = c.historyList;
  return (
    <div className="ai-history-modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && c.setHistoryOpen(false)}>
      <div className="ai-history-modal" role="dialog" aria-label="Conversation history">
        <div className="ai-history-modal__head">
          <span className="ai-history-modal__title">Conversation history</span>
          <span className="ai-history-modal__count">{shown.length} of {total} conversations</span>
        </div>
        <input className="ai-history-modal__search" autoFocus placeholder="Search conversations…" value={c.historyQuery}
          onChange={(e) => c.setHistoryQuery(e.target.value)} />
        <div className="ai-history-modal__list">
          {total === 0 && <div className="ai-history-modal__empty">No saved conversations yet.</div>}
          {total > 0 && shown.length === 0 && <div className="ai-history-modal__empty">No conversations match "{c.historyQuery}".</div>}
          {shown.map((conv) => (
            <div key={conv.id} className={`ai-history-row${conv.id === c.activeId ? " is-active" : ""}`} role="button" tabIndex={0}
              onClick={() => c.openConversation(conv.id)} onKeyDown={(e) => e.key === "Enter" && c.openConversation(conv.id)}>
              <span className="ai-history-row__title">{conv.title}</span>
              <span className="ai-history-row__date">{new Date(conv.updatedAt).toLocaleString()}</span>
              <button type="button" className="ai-history-row__delete" aria-label={`Delete ${conv.title}`} title="Delete"
                onClick={(e) => {
                  e.stopPropagation();
                  c.deleteConversation(conv.id);
                }}>
                <i className="codicon codicon-trash" aria-hidden="true" />
              </button>
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}

export function ModelPicker({ c }: { c: AIChatPanelController }) {
  const models = c.pickerProvider ? c.catalogue[c.pickerProvider]?.models ?? [] : [];
  return (
    <div className="ai-model-picker-backdrop" onMouseDown={(e) => e.target === e.currentTarget && c.setPickerOpen(false)}>
      <div className="ai-model-picker" role="dialog" aria-label="Choose AI model">
        <div className="ai-model-picker__title">Choose AI model</div>
        <div className="ai-model-picker__providers">
          {(c.available ?? []).map((p) => (
            <button key={p} type="button" className={`ai-model-picker__provider${p === c.pickerProvider ? " is-active" : ""}`}
              onClick={() => c.selectPickerProvider(p)}>
              <ProviderBadge provider={p} />
              {c.catalogue[p]?.label ?? p}
            </button>
          ))}
        </div>
        <div className="ai-model-picker__models" role="listbox" aria-label="Models">
          {models.map((m) => (
            <div key={m.id} role="option" aria-selected={m.id === c.pickerModel}
              className={`ai-model-picker__model${m.id === c.pickerModel ? " is-active" : ""}`} onClick={() => c.setPickerModel(m.id)}>
              {m.label}
            </div>
          ))}
        </div>
        <div className="ai-model-picker__actions">
          <button type="button" className="ai-btn" onClick={() => c.setPickerOpen(false)}>Close</button>
          <button type="button" className="ai-btn ai-btn--primary" onClick={c.applyModelPicker}>Apply</button>
        </div>
      </div>
    </div>
  );
}
