// Saving the workspace on screen (or one tab) under a name, and writing the layout on screen over a saved
// workspace: the tab bar's menus open these dialogs.

import { PANE_KINDS } from "../../lib/workspace/paneKinds";
import { useCallback, useEffect, useRef, useState } from "react";
import { leafOrder } from "../../lib/workspace/tree";
import { paneDisplayTitle } from "../../lib/workspace/paneTitle";
import {
  appendSavedWorkspace,
  captureWorkspaceSnapshot,
  readSavedWorkspaces,
  updateSavedWorkspace,
  type SavedWorkspaceItem,
  type WorkspaceSnapshot,
} from "../../lib/workspace/savedWorkspaces";
import { useAppStore } from "../../store/useAppStore";
import { pushToast, requestConfirm } from "../../store/useUiFeedback";
import { HOME_PANE_ID, type WorkspaceSplitLayout } from "../../types/workspace";

export const NOTHING_TO_SAVE = "Open at least one tab to save a workspace.";
export const NOTHING_TO_UPDATE = "Open at least one tab to update a workspace.";
export const STORAGE_WRITE_FAILED = "Could not store the saved workspaces: the page's storage refused the write.";

// What the save would capture, or null when nothing but the home pane (or nothing at all) is there.
function saveSource(paneId: string | null): { order: string[]; layout: WorkspaceSplitLayout } | null {
  const s = useAppStore.getState();
  if (s.tabOrder.length === 0) return null;
  if (paneId !== null) {
    const pane = s.panes[paneId];
    if (!pane || paneId === HOME_PANE_ID || !PANE_KINDS[pane.kind].saved) return null;
    return { order: [paneId], layout: { type: "leaf", paneId } };
  }
  if (!s.workspaceLayout) return null;
  const order = leafOrder(s.workspaceLayout);
  if (order.every((id) => id === HOME_PANE_ID || (s.panes[id] !== undefined && !PANE_KINDS[s.panes[id].kind].saved))) return null;
  return { order, layout: s.workspaceLayout };
}

export function useWorkspaceTabBarSavedWorkspaces() {
  const [saveOpen, setSaveOpen] = useState(false);
  const [saveDraft, setSaveDraft] = useState("");
  const [savePaneId, setSavePaneId] = useState<string | null>(null);
  const [updateOpen, setUpdateOpen] = useState(false);
  const [updateSelection, setUpdateSelection] = useState<string | null>(null);
  const [updateList, setUpdateList] = useState<SavedWorkspaceItem[]>([]);

  const openSaveWorkspaceModal = useCallback((paneId?: string) => {
    const source = saveSource(paneId ?? null);
    if (!source) {
      pushToast(NOTHING_TO_SAVE, { tone: "warning" });
      return;
    }
    const s = useAppStore.getState();
    const draft = paneId
      ? paneDisplayTitle(s.panes[paneId], s.hosts.find((h) => h.id === s.panes[paneId]?.hostId))
      : (s.workspaceTabTitle?.trim() ?? "");
    setSavePaneId(paneId ?? null);
    setSaveDraft(draft);
    setSaveOpen(true);
  }, []);

  const closeSave = useCallback(() => setSaveOpen(false), []);

  const commitSaveWorkspace = useCallback(async () => {
    const name = saveDraft.trim();
    if (!name) return;
    const s = useAppStore.getState();
    if (savePaneId !== null && !s.panes[savePaneId]) {
      setSaveOpen(false);
      return;
    }
    const source = saveSource(savePaneId);
    if (!source) {
      setSaveOpen(false);
      pushToast(NOTHING_TO_SAVE, { tone: "warning" });
      return;
    }
    let snapshot: WorkspaceSnapshot;
    try {
      snapshot = captureWorkspaceSnapshot(s.panes, source.order, source.layout);
    } catch (error) {
      pushToast(error instanceof Error ? error.message : String(error), { tone: "error" });
      return;
    }
    let outcome = appendSavedWorkspace(name, snapshot);
    if (outcome === "conflict") {
      const confirmed = await requestConfirm({
        title: `Overwrite existing "${name}"?`,
        body: "A saved workspace with this name already exists. Replacing it will discard the previous layout.",
        confirmLabel: "Overwrite",
        cancelLabel: "Cancel",
        destructive: true,
      });
      if (!confirmed) return;
      outcome = appendSavedWorkspace(name, snapshot, { overwrite: true });
    }
    if (outcome === "failed") {
      // The dialog stays open so the name is not lost; the stored list is as it was.
      pushToast(STORAGE_WRITE_FAILED, { tone: "error" });
      return;
    }
    setSaveOpen(false);
    pushToast(outcome === "overwritten" ? `Updated workspace "${name}".` : `Saved workspace "${name}".`, { tone: "success" });
  }, [saveDraft, savePaneId]);

  const openUpdateWorkspaceModal = useCallback(() => {
    const s = useAppStore.getState();
    if (!s.workspaceLayout || s.tabOrder.length === 0) {
      pushToast(NOTHING_TO_UPDATE, { tone: "warning" });
      return;
    }
    const list = readSavedWorkspaces();
    if (list.length === 0) {
      pushToast("No saved workspaces to update yet.", { tone: "info" });
      return;
    }
    const title = s.workspaceTabTitle?.trim().toLowerCase() ?? "";
    const match = list.find((item) => item.name.trim().toLowerCase() === title);
    setUpdateList(list);
    setUpdateSelection((match ?? list[0]).id);
    setUpdateOpen(true);
  }, []);

  const closeUpdate = useCallback(() => {
    setUpdateOpen(false);
    setUpdateList(readSavedWorkspaces());
  }, []);

  const commitUpdateWorkspace = useCallback(() => {
    const s = useAppStore.getState();
    if (!updateSelection || !s.workspaceLayout) {
      setUpdateOpen(false);
      return;
    }
    let snapshot: WorkspaceSnapshot;
    try {
      snapshot = captureWorkspaceSnapshot(s.panes, leafOrder(s.workspaceLayout), s.workspaceLayout);
    } catch (error) {
      pushToast(error instanceof Error ? error.message : String(error), { tone: "error" });
      return;
    }
    if (!updateSavedWorkspace(updateSelection, { snapshot })) {
      pushToast(STORAGE_WRITE_FAILED, { tone: "error" });
      return;
    }
    setUpdateOpen(false);
    pushToast("Workspace layout updated.", { tone: "success" });
  }, [updateSelection]);

  return {
    saveOpen,
    saveDraft,
    setSaveDraft,
    openSaveWorkspaceModal,
    commitSaveWorkspace,
    closeSave,
    updateOpen,
    updateList,
    updateSelection,
    setUpdateSelection,
    openUpdateWorkspaceModal,
    commitUpdateWorkspace,
    closeUpdate,
  };
}

// A plain modal closed by Escape or a press on its backdrop.
function SmallDialog({ title, onClose, children }: { title: string; onClose(): void; children: React.ReactNode }) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="modal saved-workspace-dialog" role="dialog" aria-modal="true" aria-label={title}>
        <h2 className="modal-title">{title}</h2>
        {children}
      </div>
    </div>
  );
}

export function SaveWorkspaceDialog({ draft, onDraft, onSave, onClose }: {
  draft: string; onDraft(text: string): void; onSave(): void; onClose(): void;
}) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  const blank = draft.trim() === "";
  return (
    <SmallDialog title="Save workspace as…" onClose={onClose}>
      <div className="form-group">
        <input
          ref={field}
          className="form-input"
          placeholder="Name"
          aria-label="Name"
          value={draft}
          onChange={(e) => onDraft(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !blank) onSave();
          }}
        />
      </div>
      <div className="modal-actions">
        <button type="button" className="btn btn-ghost" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="btn btn-primary" disabled={blank} onClick={onSave}>
          Save
        </button>
      </div>
    </SmallDialog>
  );
}

export function UpdateWorkspaceDialog({ items, selection, onSelect, onUpdate, onClose }: {
  items: SavedWorkspaceItem[]; selection: string | null; onSelect(id: string): void; onUpdate(): void; onClose(): void;
}) {
  return (
    <SmallDialog title="Update saved workspace" onClose={onClose}>
      <div className="form-group">
        <select className="form-input" aria-label="Saved workspace" value={selection ?? ""} onChange={(e) => onSelect(e.target.value)}>
          {items.map((item) => (
            <option key={item.id} value={item.id}>
              {item.name}
            </option>
          ))}
        </select>
      </div>
      <div className="modal-actions">
        <button type="button" className="btn btn-ghost" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="btn btn-primary" disabled={!selection} onClick={onUpdate}>
          Update
        </button>
      </div>
    </SmallDialog>
  );
}
