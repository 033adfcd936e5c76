// One pane: a header with its title and actions, the connection banner and a body with the panel of the
// pane's kind. A focused idle pane connects itself; a pane in error waits for "Connect".

import { Suspense, useEffect } from "react";
import { useShallow } from "zustand/react/shallow";
import { editorTabList } from "../../lib/workspace/editorTabs";
import { PANE_KINDS } from "../../lib/workspace/paneKinds";
import { paneDisplayTitle, paneMetaLine } from "../../lib/workspace/paneTitle";
import { containsLeaf, leafCount } from "../../lib/workspace/tree";
import { requestEditorSave } from "../../services/editor/saveRequests";
import { connectPaneToHost } from "../../actions/hosts/connectPane";
import { closePane } from "../../actions/workspace/tabClosing";
import { useAppStore } from "../../store/useAppStore";
import { HOME_PANE_ID } from "../../types/workspace";
import { SaveIcon } from "../editor/EditorHeaderShared";
import { EmptyWorkspace, HOME_EVENT_OPEN_NEW_TAB_PICKER } from "../home/EmptyWorkspace";
import { PaneDropOverlay } from "./PaneDropOverlay";
import { PaneEditorTabs } from "./PaneEditorTabs";
import { PaneHeaderDropOverlay } from "./PaneHeaderDropOverlay";
import { PaneTitleEditor } from "./PaneTitleEditor";
import { setupPaneDragDataTransfer } from "./paneDragTransfer";
import { openPaneOfKind, PANE_MODES } from "../../actions/workspace/paneModes";
import { PANE_KIND_VIEWS } from "./paneKindViews";
import { openSettingsTab } from "../../actions/workspace/settingsTab";
import { applyReleaseFallback } from "./paneReleaseFallback";


export interface PaneChromeProps {
  paneId: string;
}

// The home pane's host action: a new terminal tab on the host, connected.
function openHostTabFromHome(hostId: string): void {
  const store = useAppStore.getState();
  const paneId = store.addTab();
  if (!paneId) return;
  store.setPane(paneId, { kind: "terminal", sessionId: null, status: "idle", hostId });
  const host = useAppStore.getState().hosts.find((h) => h.id === hostId);
  if (host) void connectPaneToHost(paneId, host, useAppStore.getState().setPane);
}

const requestNewTabFromHome = () => window.dispatchEvent(new CustomEvent(HOME_EVENT_OPEN_NEW_TAB_PICKER));

function closeTooltip(onlyTab: boolean, connected: boolean): string {
  if (onlyTab) return connected ? "Close session and leave workspace empty" : "Close last tab (empty workspace)";
  return connected ? "Close pane (disconnects)" : "Close pane";
}

function connectFromStore(paneId: string): void {
  const { panes, hosts, setPane } = useAppStore.getState();
  const host = hosts.find((h) => h.id === panes[paneId]?.hostId);
  if (host) void connectPaneToHost(paneId, host, setPane);
}

export function PaneChrome({ paneId }: PaneChromeProps) {
  const pane = useAppStore((s) => s.panes[paneId]);
  const host = useAppStore((s) => s.hosts.find((h) => h.id === s.panes[paneId]?.hostId));
  const { focused, onlyTab, dragSource, inSplit } = useAppStore(
    useShallow((s) => ({
      focused: s.focusedPaneId === paneId,
      onlyTab: s.tabOrder.length === 1,
      dragSource: s.draggingPaneId === paneId,
      inSplit: leafCount(s.workspaceLayout) >= 2 && containsLeaf(s.workspaceLayout, paneId),
    })),
  );
  const kind = pane?.kind ?? "terminal";
  const status = pane?.status ?? "idle";
  const sessionId = pane?.sessionId ?? null;
  const hostUsername = host?.username;

  // Auto-connect: a focused idle pane on a host with a user name.
  useEffect(() => {
    if (!focused || !PANE_KINDS[kind].connects) return;
    if (status !== "idle" || sessionId) return;
    if (!hostUsername?.trim()) return;
    connectFromStore(paneId);
  }, [paneId, focused, kind, status, sessionId, pane?.hostId, host, hostUsername]);

  // The home pane is the empty workspace, drawn without a pane's chrome.
  if (!PANE_KINDS[kind].chrome || paneId === HOME_PANE_ID) {
    return <EmptyWorkspace onRequestNewTab={requestNewTabFromHome} onSelectHost={openHostTabFromHome} onOpenSettings={openSettingsTab} />;
  }

  const connected = status === "connected" && !!sessionId;
  const displayTitle = paneDisplayTitle(pane, host);
  const meta = paneMetaLine(pane, host);
  // The editor panel shows for a connected editor pane with a file; its header is then drawn here.
  const kindEntry = PANE_KINDS[kind];
  const view = PANE_KIND_VIEWS[kind];
  const bodyInput = { paneId, pane, connectedSession: connected ? sessionId : null, focused };
  const panel = view.panel(bodyInput);
  const editorShown = view.headerTools?.(bodyInput) ?? false;
  const editorTabsInHeader = editorShown && !pane?.editorSecondaryPath;
  return (
    <div
      className={`pane-chrome ${focused ? "pane-chrome--focused" : "pane-chrome--inactive"}${dragSource ? " pane-chrome--drag-source" : ""}`}
      data-pane-id={paneId}
      onMouseDown={() => useAppStore.getState().setFocusedPane(paneId)}
    >
      <div
        className="pane-chrome__toolbar pane-chrome__toolbar--ref"
        data-pane-kind={kind}
        data-connected={String(connected)}
        data-focused={String(focused)}
      >
        <div
          className="pane-chrome__identity"
          draggable
          aria-label="Drag pane - split or move on another pane"
          title="Drag the header onto another pane to split or swap; onto the tab bar to detach"
          onDragStart={(e) => {
            if ((e.target as Element).closest?.("input, textarea, [contenteditable='true']")) {
              e.preventDefault();
              return;
            }
            setupPaneDragDataTransfer(e, paneId, useAppStore.getState().setDraggingPaneId);
          }}
          onDragEnd={(e) => applyReleaseFallback(paneId, e.clientX, e.clientY)}
        >
          <span className="pane-chrome__drag-handle" aria-hidden="true" />
          {editorTabsInHeader ? (
            <PaneEditorTabs paneId={paneId} editorPath={pane?.editorPath ?? undefined} editorTabs={editorTabList(pane!)} />
          ) : (
            <>
              <PaneTitleEditor
                paneId={paneId}
                displayTitle={displayTitle}
                sessionTitle={pane?.sessionTitle}
                hostname={host?.hostname}
                username={host?.username}
              />
              {meta && <span className="pane-chrome__meta">{meta}</span>}
            </>
          )}
        </div>
        <div className="pane-chrome__toolbar-actions">
          {editorShown && (
            <div className="editor-panel__actions">
              <button
                type="button"
                className="editor-panel__save-btn"
                title="Save"
                aria-label="Save"
                onClick={() => requestEditorSave(paneId)}
              >
                <SaveIcon />
              </button>
            </div>
          )}
          {PANE_MODES.some((mode) => mode.kind === kind) && (
            <div className="pane-chrome__segment" role="group" aria-label="Pane mode">
              {PANE_MODES.map((mode) => (
                <button
                  key={mode.kind}
                  type="button"
                  className={`pane-chrome__seg${kind === mode.kind ? " active" : ""}`}
                  aria-pressed={kind === mode.kind}
                  title={mode.label}
                  aria-label={mode.label}
                  onClick={() => void mode.switchTo(paneId)}
                  onAuxClick={(e) => {
                    if (e.button === 1) openPaneOfKind(paneId, mode.kind, true);
                  }}
                  onContextMenu={(e) => {
                    e.preventDefault();
                    openPaneOfKind(paneId, mode.kind, false);
                  }}
                >
                  {mode.label}
                </button>
              ))}
            </div>
          )}
          {!connected && status === "error" && (
            <button
              type="button"
              className="btn btn-primary btn-sm"
              disabled={!host}
              onClick={() => connectFromStore(paneId)}
            >
              Connect
            </button>
          )}
          {inSplit && (
            <button
              type="button"
              className="pane-chrome__detach"
              title="Detach this pane from the workspace split"
              aria-label="Detach pane from workspace"
              onClick={() => useAppStore.getState().detachPaneFromWorkspace(paneId)}
            >
              <i className="codicon codicon-screen-normal" aria-hidden="true" />
            </button>
          )}
          <button
            type="button"
            className="pane-chrome__close"
            aria-label={onlyTab ? "Close tab" : "Close pane"}
            title={closeTooltip(onlyTab, connected)}
            onClick={() => void closePane(paneId)}
          >
            ×
          </button>
        </div>
        <PaneHeaderDropOverlay targetPaneId={paneId} />
      </div>
      {pane?.errorMsg && (
        <div className="pane-chrome__banner pane-chrome__banner--error" role="alert">
          {pane.errorMsg}
        </div>
      )}
      <div className="pane-chrome__body">
        {status === "connecting" && (
          <div className="pane-chrome__connecting" role="status" aria-live="polite">
            <div className="pane-chrome__shimmer" />
            <span>Connecting…</span>
          </div>
        )}
        {kindEntry.placeholder && status !== "connecting" && !connected && (
          <div className="pane-chrome__placeholder">
            <div className="pane-chrome__placeholder-label">{kindEntry.placeholder}</div>
            <div className="pane-chrome__placeholder-title">Ready</div>
            <div className="pane-chrome__placeholder-text">
              Pick a host — connection starts automatically for Terminal, SFTP or Editor.
            </div>
          </div>
        )}
        {panel && <Suspense fallback={<div className="pane-chrome__loading">{view.loading}</div>}>{panel}</Suspense>}
        <PaneDropOverlay targetPaneId={paneId} />
      </div>
    </div>
  );
}
