// The details editor of one saved workspace: its name, its panes' kinds, hosts, titles and paths. It edits
// drafts and writes nothing until "Save".

import { useEffect, useState } from "react";
import {
  removePaneFromWorkspaceSnapshot,
  type SavedPaneKind,
  type SavedWorkspaceItem,
  type SerializedLayout,
  type SerializedPaneSlot,
  type WorkspaceSnapshot,
} from "../../lib/workspace/savedWorkspaces";
import { PANE_KINDS, SAVED_PANE_KINDS } from "../../lib/workspace/paneKinds";
import type { Host } from "../../types/host";

export interface SavedWorkspaceDetailsDialogProps {
  item: SavedWorkspaceItem;
  hosts: Host[];
  onClose(): void;
  onSave(id: string, patch: { name: string; snapshot: WorkspaceSnapshot }): void;
}

const KIND_CHOICES = SAVED_PANE_KINDS.filter((kind) => PANE_KINDS[kind].saved?.choosable);

export function hostLine(hostId: string, hosts: Host[]): string {
  const host = hosts.find((h) => h.id === hostId);
  if (!host) return hostId;
  return `${host.name} (${host.username}@${host.hostname}:${host.port || 22})`;
}

function savedDate(iso: string): string {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? iso : date.toLocaleString();
}

export function SavedWorkspaceDetailsDialog({ item, hosts, onClose, onSave }: SavedWorkspaceDetailsDialogProps) {
  const [name, setName] = useState(item.name);
  const [slots, setSlots] = useState<SerializedPaneSlot[]>(item.snapshot.tabPanes);
  const [layout, setLayout] = useState<SerializedLayout>(item.snapshot.workspaceLayout);
  const [problem, setProblem] = useState<string | null>(null);
  useEffect(() => {
    setName(item.name);
    setSlots(item.snapshot.tabPanes);
    setLayout(item.snapshot.workspaceLayout);
    setProblem(null);
  }, [item]);

  const patchSlot = (index: number, patch: Partial<SerializedPaneSlot>) =>
    setSlots((all) => all.map((slot, i) => (i === index ? { ...slot, ...patch } : slot)));
  const text = (value: string) => (value === "" ? null : value);
  const remove = (index: number) => {
    try {
      const next = removePaneFromWorkspaceSnapshot({ version: 1, tabPanes: slots, workspaceLayout: layout }, index);
      setSlots(next.tabPanes);
      setLayout(next.workspaceLayout);
      setProblem(null);
    } catch (error) {
      setProblem(error instanceof Error ? error.message : String(error));
    }
  };
  const linkedHosts = [...new Set(slots.map((s) => s.hostId).filter((id): id is string => !!id))];
  const single = slots.length <= 1;

  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        className="modal saved-workspace-details"
        role="dialog"
        aria-modal="true"
        aria-label="Workspace details"
        onKeyDown={(e) => {
          if (e.key === "Escape") onClose();
        }}
      >
        <div className="saved-workspace-details__head">
          <h2 className="modal-title">Workspace details</h2>
          <p className="saved-workspace-details__lead">Compact editor for panes, hosts and layout metadata.</p>
          <div className="saved-workspace-details__meta">
            <span>{savedDate(item.savedAt)}</span>
            <span>{`${slots.length} panes`}</span>
          </div>
        </div>
        <div className="form-group">
          <label className="form-label" htmlFor="saved-workspace-name">
            Name
          </label>
          <input id="saved-workspace-name" autoFocus className="form-input" value={name} onChange={(e) => setName(e.target.value)} />
          <div className="saved-workspace-details__notes">
            <span>{`layout: ${layout.type}`}</span>
            <span>hosts can repeat across panes</span>
          </div>
        </div>
        <div className="saved-workspace-details__section">
          <div className="form-label">Hosts</div>
          {linkedHosts.length === 0 ? (
            <div className="saved-workspace-details__empty">No host-linked panes.</div>
          ) : (
            <ul className="saved-workspace-details__hosts">
              {linkedHosts.map((id) => (
                <li key={id}>{hostLine(id, hosts)}</li>
              ))}
            </ul>
          )}
        </div>
        <div className="saved-workspace-details__section">
          <div className="form-label">Panes</div>
          {problem && (
            <div className="saved-workspace-details__problem" role="alert">
              {problem}
            </div>
          )}
          {slots.map((slot, index) => (
            <div key={index} className="saved-workspace-details__pane" data-slot={index}>
              <div className="saved-workspace-details__pane-head">
                <i className={`codicon codicon-${PANE_KINDS[slot.kind].icon}`} aria-hidden="true" />
                <span className="saved-workspace-details__pane-name">{`Pane ${index + 1}`}</span>
                <span className="saved-workspace-details__pane-kind">{PANE_KINDS[slot.kind].label}</span>
                <button
                  type="button"
                  className="btn btn-ghost btn-sm"
                  disabled={single}
                  title={single ? "Workspace must keep at least one pane" : "Remove pane"}
                  onClick={() => remove(index)}
                >
                  Remove
                </button>
              </div>
              <div className="form-row">
                <select
                  className="form-input"
                  aria-label={`Pane ${index + 1} kind`}
                  value={slot.kind}
                  onChange={(e) => patchSlot(index, { kind: e.target.value as SavedPaneKind })}
                >
                  {!KIND_CHOICES.includes(slot.kind) && <option value={slot.kind}>{slot.kind}</option>}
                  {KIND_CHOICES.map((kind) => (
                    <option key={kind} value={kind}>
                      {kind}
                    </option>
                  ))}
                </select>
                <select
                  className="form-input"
                  aria-label={`Pane ${index + 1} host`}
                  value={slot.hostId ?? ""}
                  onChange={(e) => patchSlot(index, { hostId: text(e.target.value) })}
                >
                  <option value="">No host</option>
                  {slot.hostId && !hosts.some((h) => h.id === slot.hostId) && <option value={slot.hostId}>{slot.hostId}</option>}
                  {hosts.map((host) => (
                    <option key={host.id} value={host.id}>
                      {host.name}
                    </option>
                  ))}
                </select>
              </div>
              <input
                className="form-input"
                aria-label={`Pane ${index + 1} title`}
                placeholder="Pane title (optional)"
                value={slot.sessionTitle ?? ""}
                onChange={(e) => patchSlot(index, { sessionTitle: text(e.target.value) })}
              />
              {PANE_KINDS[slot.kind].saved?.editable === "workspacePath" && (
                <input
                  className="form-input"
                  aria-label={`Pane ${index + 1} working path`}
                  placeholder="Working path (e.g. /var/www)"
                  value={slot.workspacePath ?? ""}
                  onChange={(e) => patchSlot(index, { workspacePath: text(e.target.value) })}
                />
              )}
              {PANE_KINDS[slot.kind].saved?.editable === "browserUrl" && (
                <input
                  className="form-input"
                  aria-label={`Pane ${index + 1} browser URL`}
                  placeholder="Browser URL"
                  value={slot.browserUrl ?? ""}
                  onChange={(e) => patchSlot(index, { browserUrl: text(e.target.value) })}
                />
              )}
            </div>
          ))}
        </div>
        <div className="modal-actions">
          <button type="button" className="btn btn-ghost" onClick={onClose}>
            Close
          </button>
          <button
            type="button"
            className="btn btn-primary"
            disabled={name.trim() === ""}
            onClick={() => {
              onSave(item.id, { name, snapshot: { version: 1, tabPanes: slots, workspaceLayout: layout } });
              onClose();
            }}
          >
            Save
          </button>
        </div>
      </div>
    </div>
  );
}
