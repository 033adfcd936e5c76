// The dialog that opens a new tab: a browser, one of the saved hosts, or a saved workspace beside the open tabs.

import { useEffect, useRef } from "react";
import type { SavedWorkspaceItem } from "../../lib/workspace/savedWorkspaces";
import type { Host } from "../../types/host";
import { useClosingDialog } from "../useClosingDialog";

export interface NewTabPickerProps {
  hosts: Host[];
  onCreateHostTab(hostId: string): void;
  onCreateBrowserTab(): void;
  savedWorkspaces: SavedWorkspaceItem[];
  onCreateWorkspaceTab(item: SavedWorkspaceItem): void;
  onClose(): void;
}

export function NewTabPicker({
  hosts,
  onCreateHostTab,
  onCreateBrowserTab,
  savedWorkspaces,
  onCreateWorkspaceTab,
  onClose,
}: NewTabPickerProps) {
  const { close, overlayProps } = useClosingDialog(onClose);
  const closeButton = useRef<HTMLButtonElement>(null);
  useEffect(() => closeButton.current?.focus(), []);
  return (
    <div {...overlayProps}>
      <div className="modal new-tab-picker" role="dialog" aria-modal="true" aria-labelledby="new-tab-picker-title">
        <div className="new-tab-picker__head">
          <div>
            <h2 id="new-tab-picker-title" className="new-tab-picker__title">New tab</h2>
            <p className="new-tab-picker__subtitle">Choose what to open next.</p>
          </div>
          <button
            ref={closeButton}
            type="button"
            className="btn-icon"
            aria-label="Close"
            title="Close (Esc)"
            onClick={() => close()}
          >
            <i className="codicon codicon-close" aria-hidden="true" />
          </button>
        </div>
        <div className="new-tab-picker__column">
          <div className="new-tab-picker__column-title">Quick tabs</div>
          <button type="button" className="new-tab-picker__entry" onClick={() => onCreateBrowserTab()}>
            <span className="new-tab-picker__entry-name">Browser</span>
            <span className="new-tab-picker__entry-detail">Open integrated web browser</span>
          </button>
        </div>
        <div className="new-tab-picker__column">
          <div className="new-tab-picker__column-title">Hosts</div>
          {hosts.map((host) => (
            <button key={host.id} type="button" className="new-tab-picker__entry" onClick={() => onCreateHostTab(host.id)}>
              <span className="new-tab-picker__entry-name">{host.name}</span>
              <span className="new-tab-picker__entry-detail">
                {host.username}@{host.hostname}:{host.port || 22}
              </span>
            </button>
          ))}
        </div>
        <div className="new-tab-picker__column">
          <div className="new-tab-picker__column-title">Workspaces</div>
          {savedWorkspaces.length === 0 && <div className="new-tab-picker__empty">No workspaces.</div>}
          {savedWorkspaces.map((item) => (
            <button key={item.id} type="button" className="new-tab-picker__entry" onClick={() => onCreateWorkspaceTab(item)}>
              <span className="new-tab-picker__entry-name">{item.name}</span>
              <span className="new-tab-picker__entry-detail">{new Date(item.savedAt).toLocaleString()}</span>
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
