// The panel's four dialogs. Each is a 420-pixel box over a dimming overlay; a click on the overlay or Escape
// closes it, and the panel's error shows inside it while it is open.

import { useEffect, type ReactNode } from "react";
import { createPortal } from "react-dom";
import type { SelectedEntry } from "../../types/sftp";
import type { CreateMode } from "../../actions/sftp/sftpPanelController";

interface FrameProps {
  title: string;
  error: string | null;
  onClose(): void;
  onSubmit(): void;
  children: ReactNode;
}

function DialogFrame({ title, error, onClose, onSubmit, children }: FrameProps) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  return createPortal(
    <div
      className="modal-overlay sftp-dialog-overlay"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <form
        className="modal sftp-dialog"
        role="dialog"
        aria-label={title}
        onSubmit={(e) => {
          e.preventDefault();
          onSubmit();
        }}
      >
        <div className="modal-title">{title}</div>
        {children}
        {error && (
          <div className="sftp-dialog__error" role="alert">
            {error}
          </div>
        )}
      </form>
    </div>,
    document.body,
  );
}

const kindWord = (entry: SelectedEntry) => (entry.isDir ? "folder" : "file");

export interface CreateModalProps {
  mode: CreateMode;
  currentPath: string;
  name: string;
  basePath: string;
  error: string | null;
  onMode(mode: CreateMode): void;
  onName(text: string): void;
  onBasePath(text: string): void;
  onSubmit(): void;
  onClose(): void;
}

export function CreateModal(p: CreateModalProps) {
  const word = p.mode === "folder" ? "Folder" : "File";
  return (
    <DialogFrame title="Create" error={p.error} onClose={p.onClose} onSubmit={p.onSubmit}>
      <div className="sftp-dialog__tabs" role="tablist" aria-label="Create type">
        {(["folder", "file"] as const).map((mode) => (
          <button
            key={mode}
            type="button"
            role="tab"
            aria-selected={p.mode === mode}
            className={`sftp-dialog__tab${p.mode === mode ? " is-active" : ""}`}
            onClick={() => p.onMode(mode)}
          >
            {mode === "folder" ? "Folder" : "File"}
          </button>
        ))}
      </div>
      <p className="sftp-dialog__line">
        Create a {p.mode} inside {p.currentPath}
      </p>
      <input
        key={p.mode}
        className="form-input"
        autoFocus
        placeholder={`Enter ${p.mode} name`}
        aria-label={`${word} name`}
        value={p.name}
        onChange={(e) => p.onName(e.target.value)}
      />
      <input
        className="form-input sftp-dialog__second"
        placeholder={`Optional path (default: ${p.currentPath})`}
        aria-label="Optional destination path"
        value={p.basePath}
        onChange={(e) => p.onBasePath(e.target.value)}
      />
      <div className="modal-actions">
        <button type="submit" className="btn btn-primary" disabled={!p.name.trim()}>
          Create
        </button>
      </div>
    </DialogFrame>
  );
}

export interface EntryModalProps {
  entry: SelectedEntry;
  draft: string;
  error: string | null;
  onDraft(text: string): void;
  onSubmit(): void;
  onClose(): void;
}

// A dialog of one text field about an entry: its line, the field and the button that submits it.
function EntryFieldModal(p: EntryModalProps & { title: string; line: string; label: string }) {
  return (
    <DialogFrame title={p.title} error={p.error} onClose={p.onClose} onSubmit={p.onSubmit}>
      <p className="sftp-dialog__line">{p.line}</p>
      <input
        className="form-input"
        autoFocus
        placeholder={p.label}
        aria-label={p.label}
        value={p.draft}
        onChange={(e) => p.onDraft(e.target.value)}
      />
      <div className="modal-actions">
        <button type="submit" className="btn btn-primary" disabled={!p.draft.trim()}>
          {p.title}
        </button>
      </div>
    </DialogFrame>
  );
}

export function MoveModal(p: EntryModalProps) {
  return <EntryFieldModal {...p} title="Move" line={`Move ${kindWord(p.entry)} ${p.entry.name}`} label="Destination path" />;
}

export function RenameModal(p: EntryModalProps) {
  return <EntryFieldModal {...p} title="Rename" line={`Rename ${p.entry.name}`} label="New name" />;
}

export interface DeleteModalProps {
  entry: SelectedEntry;
  error: string | null;
  onSubmit(): void;
  onClose(): void;
}

export function DeleteModal(p: DeleteModalProps) {
  return (
    <DialogFrame title="Delete" error={p.error} onClose={p.onClose} onSubmit={p.onSubmit}>
      <p className="sftp-dialog__line">
        Delete {kindWord(p.entry)} {p.entry.name}?
      </p>
      <div className="modal-actions">
        <button type="submit" className="btn btn-danger" autoFocus>
          Delete
        </button>
      </div>
    </DialogFrame>
  );
}
