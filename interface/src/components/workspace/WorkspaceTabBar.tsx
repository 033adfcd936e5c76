// The tab bar: the home tab, one tab per workspace and one per tab outside any workspace. Tabs are focused,
// renamed, closed and dragged here; the bar itself is a drop target for reordering and detaching. Everything
// it shows comes from the store, and its free surface moves the window.

import { memo, useCallback, useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { useShallow } from "zustand/react/shallow";
import { paneDisplayTitle } from "../../lib/workspace/paneTitle";
import {
  canReorderOnto,
  listDropTarget,
  tabBarEntries,
  tabDropPosition,
  workspaceTargetPane,
  type TabDropPosition,
} from "../../lib/workspace/tabBar";
import { containsLeaf, leafOrder } from "../../lib/workspace/tree";
import { canAddPane } from "../../store/workspaceSlice";
import { useAppStore } from "../../store/useAppStore";
import { HOME_PANE_ID, MAX_TABS, type WorkspaceGroup } from "../../types/workspace";
import { NotificationsBell } from "./NotificationsBell";
import { SaveWorkspaceDialog, UpdateWorkspaceDialog, useWorkspaceTabBarSavedWorkspaces } from "./SavedWorkspaceDialogs";
import { draggedPaneFrom, markPaneDropHandled } from "./paneDragTransfer";
import { DETACH_ZONE_CLASS } from "./paneReleaseFallback";
import { closeAllTabs, closePaneById, closeWorkspaceById } from "../../actions/workspace/tabClosing";
import { ContextMenu } from "../menu/ContextMenu";
import { TabIcon } from "./TabIcon";
import { acceptMove, isRealLeave, useNativeDropTarget } from "./useNativeDropTarget";
import { usePaneDraggable } from "./usePaneDraggable";
import { isMacUserAgent } from "../../lib/platformInfo";
import { CollabGuestTab, CollabToggle, type CollabGuestTabInfo } from "../collab/CollabTabParts";
import "./tabBar.css";

export interface WorkspaceTabBarProps {
  onRequestNewTab(): void;
  sidebarVisible: boolean;
  onToggleSidebar(): void;
  aiPanelVisible?: boolean;
  onToggleAiPanel?(): void;
  collabPanelVisible?: boolean;
  onToggleCollabPanel?(): void;
  collabActive?: boolean;
  collabInviteCount?: number;
  collabGuestTab?: CollabGuestTabInfo | null;
  onActivateOwnTab?(): void;
}

type TabMenuState = { kind: "workspace"; x: number; y: number } | { kind: "pane"; paneId: string; x: number; y: number };
type TabDropHint = { targetPaneId: string; position: TabDropPosition };

const PANE_TAB_TOOLTIP = "Drag onto a pane below to split or move. Right-click to rename or save workspace.";
const WORKSPACE_TAB_TOOLTIP =
  "Drag onto a pane below to split or move (drags the focused pane). Right-click to rename or save workspace.";

interface PaneTabProps {
  paneId: string;
  hint: TabDropPosition | null;
  renaming: boolean;
  onMenu(paneId: string, x: number, y: number): void;
  onRenameEnd(paneId: string, text: string | null): void;
}

const PaneTab = memo(function PaneTab({ paneId, hint, renaming, onMenu, onRenameEnd }: PaneTabProps) {
  const { pane, host, focused, dragged } = useAppStore(
    useShallow((s) => ({
      pane: s.panes[paneId],
      host: s.hosts.find((h) => h.id === s.panes[paneId]?.hostId),
      focused: s.focusedPaneId === paneId,
      dragged: s.draggingPaneId === paneId,
    })),
  );
  const setDraggingPaneId = useAppStore((s) => s.setDraggingPaneId);
  const [element, setElement] = useState<HTMLElement | null>(null);
  const home = paneId === HOME_PANE_ID;
  usePaneDraggable({ element: home || renaming ? null : element, paneId, setDraggingPaneId });
  const label = paneDisplayTitle(pane, host);
  const classes = ["workspace-tab"];
  if (focused) classes.push("is-active");
  if (dragged) classes.push("is-dragging");
  if (home) classes.push("workspace-tab--home");
  if (hint) classes.push(`workspace-tab--drop-${hint}`);
  return (
    <>
      <div
        ref={setElement}
        role="tab"
        tabIndex={focused ? 0 : -1}
        aria-selected={focused}
        className={classes.join(" ")}
        data-tab-pane-id={paneId}
        title={home ? undefined : PANE_TAB_TOOLTIP}
        onClick={() => useAppStore.getState().setFocusedPane(paneId)}
        onContextMenu={(e) => {
          e.preventDefault();
          onMenu(paneId, e.clientX, e.clientY);
        }}
        onAuxClick={(e) => {
          if (e.button === 1 && !renaming) void closePaneById(paneId);
        }}
      >
        <TabIcon kind={home ? "home" : (pane?.kind ?? "terminal")} />
        {renaming ? (
          <RenameField
            label="Tab name"
            initial={pane?.sessionTitle?.trim() || label}
            onEnd={(text) => onRenameEnd(paneId, text)}
          />
        ) : (
          <span className="workspace-tab__label">{label}</span>
        )}
        {!home && !renaming && (
          <span
            className="workspace-tab__close"
            aria-hidden="true"
            onClick={(e) => {
              e.stopPropagation();
              void closePaneById(paneId);
            }}
          >
            ×
          </span>
        )}
      </div>
      {!renaming && (
        <button type="button" className="visually-hidden" onClick={() => void closePaneById(paneId)}>
          {`Close tab ${label}`}
        </button>
      )}
    </>
  );
});

interface WorkspaceTabProps {
  group: WorkspaceGroup;
  renaming: boolean;
  onMenu(workspaceId: string, x: number, y: number): void;
  onRenameEnd(text: string | null): void;
}

const WorkspaceTab = memo(function WorkspaceTab({ group, renaming, onMenu, onRenameEnd }: WorkspaceTabProps) {
  const firstLeaf = leafOrder(group.layout)[0] ?? "";
  const { active, dragged } = useAppStore(
    useShallow((s) => ({
      active:
        s.activeWorkspaceId === group.id || (s.focusedPaneId !== null && containsLeaf(group.layout, s.focusedPaneId)),
      dragged: s.draggingPaneId === firstLeaf,
    })),
  );
  const setDraggingPaneId = useAppStore((s) => s.setDraggingPaneId);
  const [element, setElement] = useState<HTMLElement | null>(null);
  usePaneDraggable({ element: renaming ? null : element, paneId: firstLeaf, setDraggingPaneId });
  const label = group.title?.trim() || "Workspace";
  return (
    <>
      <div
        ref={setElement}
        role="tab"
        tabIndex={active ? 0 : -1}
        aria-selected={active}
        className={`workspace-tab workspace-tab--workspace${active ? " is-active" : ""}${dragged ? " is-dragging" : ""}`}
        data-workspace-id={group.id}
        title={WORKSPACE_TAB_TOOLTIP}
        onClick={() => useAppStore.getState().activateWorkspaceGroup(group.id)}
        onContextMenu={(e) => {
          e.preventDefault();
          useAppStore.getState().activateWorkspaceGroup(group.id);
          onMenu(group.id, e.clientX, e.clientY);
        }}
        onAuxClick={(e) => {
          if (e.button === 1 && !renaming) void closeWorkspaceById(group.id);
        }}
      >
        <TabIcon kind="workspace" />
        {renaming ? (
          <RenameField label="Workspace tab name" initial={label} onEnd={onRenameEnd} />
        ) : (
          <span className="workspace-tab__label">{label}</span>
        )}
        {!renaming && (
          <span
            className="workspace-tab__close"
            aria-hidden="true"
            onClick={(e) => {
              e.stopPropagation();
              void closeWorkspaceById(group.id);
            }}
          >
            ×
          </span>
        )}
      </div>
      {!renaming && (
        <button type="button" className="visually-hidden" onClick={() => void closeWorkspaceById(group.id)}>
          {`Close workspace ${label}`}
        </button>
      )}
    </>
  );
});

// Enter commits by leaving the field, Escape cancels, leaving commits; null means cancelled.
function RenameField({ label, initial, onEnd }: { label: string; initial: string; onEnd(text: string | null): void }) {
  const [draft, setDraft] = useState(initial);
  const cancelled = useRef(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  return (
    <input
      ref={input}
      className="workspace-tab__rename"
      aria-label={label}
      value={draft}
      autoComplete="off"
      spellCheck={false}
      onChange={(e) => setDraft(e.target.value)}
      onClick={(e) => e.stopPropagation()}
      onMouseDown={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") input.current?.blur();
        if (e.key === "Escape") {
          cancelled.current = true;
          input.current?.blur();
        }
      }}
      onBlur={() => onEnd(cancelled.current ? null : draft)}
    />
  );
}

export function WorkspaceTabBar({
  onRequestNewTab, sidebarVisible, onToggleSidebar, aiPanelVisible = false, onToggleAiPanel, ...collab
}: WorkspaceTabBarProps) {
  const { workspaceGroups, tabOrder, draggingPaneId, draggingInLayout, canAdd } = useAppStore(
    useShallow((s) => ({
      workspaceGroups: s.workspaceGroups,
      tabOrder: s.tabOrder,
      draggingPaneId: s.draggingPaneId,
      draggingInLayout: s.draggingPaneId !== null && containsLeaf(s.workspaceLayout, s.draggingPaneId),
      canAdd: canAddPane(s),
    })),
  );
  const [hint, setHint] = useState<TabDropHint | null>(null);
  const [detachOver, setDetachOver] = useState(false);
  const [menu, setMenu] = useState<TabMenuState | null>(null);
  const [renamingPane, setRenamingPane] = useState<string | null>(null);
  const [renamingWorkspace, setRenamingWorkspace] = useState(false);
  const hintRef = useRef<TabDropHint | null>(null);
  const saved = useWorkspaceTabBarSavedWorkspaces();

  const showHint = useCallback((next: TabDropHint | null) => {
    const prev = hintRef.current;
    if (prev?.targetPaneId === next?.targetPaneId && prev?.position === next?.position) return;
    hintRef.current = next;
    setHint(next);
  }, []);
  const endDrop = useCallback(() => {
    showHint(null);
    setDetachOver(false);
    useAppStore.getState().setDraggingPaneId(null);
  }, [showHint]);

  const openPaneMenu = useCallback((paneId: string, x: number, y: number) => setMenu({ kind: "pane", paneId, x, y }), []);
  const openWorkspaceMenu = useCallback((_id: string, x: number, y: number) => setMenu({ kind: "workspace", x, y }), []);
  const endPaneRename = useCallback((paneId: string, text: string | null) => {
    setRenamingPane(null);
    if (text !== null) useAppStore.getState().setPane(paneId, { sessionTitle: text.trim() || null });
  }, []);
  const endWorkspaceRename = useCallback((text: string | null) => {
    setRenamingWorkspace(false);
    if (text !== null) useAppStore.getState().setWorkspaceTabTitle(text);
  }, []);

  // Reorders (detaching first when the pane is in the split on screen).
  const reorder = (dragged: string, target: string, position: TabDropPosition) => {
    const store = useAppStore.getState();
    if (containsLeaf(store.workspaceLayout, dragged)) store.detachPaneFromWorkspace(dragged);
    useAppStore.getState().reorderTab(dragged, target, position);
  };

  const listRef = useNativeDropTarget({
    dragenter: (event) => onListOver(event),
    dragover: (event) => onListOver(event),
    dragleave: (event, element) => {
      if (isRealLeave(event, element)) {
        showHint(null);
        setDetachOver(false);
      }
    },
    drop: (event, list) => {
      const store = useAppStore.getState();
      const dragged = draggedPaneFrom(event.dataTransfer);
      const under = event.target as Element;
      if (!dragged || !store.tabOrder.includes(dragged)) return endDrop();
      event.preventDefault();
      const workspaceTab = under.closest?.("[data-workspace-id]");
      if (workspaceTab) {
        const group = store.workspaceGroups.find((g) => g.id === workspaceTab.getAttribute("data-workspace-id"));
        if (group) {
          store.activateWorkspaceGroup(group.id);
          const target = workspaceTargetPane(group.layout, useAppStore.getState().focusedPaneId);
          if (target && !containsLeaf(group.layout, dragged)) useAppStore.getState().movePaneByDrag(dragged, target, "right");
        }
        return endDrop();
      }
      const paneTab = under.closest?.("[data-tab-pane-id]");
      const tabId = paneTab?.getAttribute("data-tab-pane-id");
      if (tabId && tabId !== dragged) {
        if (canReorderOnto(store.tabOrder, dragged, tabId)) {
          const h = hintRef.current;
          reorder(dragged, tabId, h?.targetPaneId === tabId ? h.position : "after");
        }
        return endDrop();
      }
      if (under.closest?.(`.${DETACH_ZONE_CLASS}`) && containsLeaf(store.workspaceLayout, dragged)) {
        store.detachPaneFromWorkspace(dragged);
        markPaneDropHandled();
      }
      if (dragged !== HOME_PANE_ID) {
        const r = list.getBoundingClientRect();
        const spot = listDropTarget(useAppStore.getState().tabOrder, dragged, event.clientX, r.left, r.width);
        if (spot) reorder(dragged, spot.targetPaneId, spot.position);
      }
      endDrop();
    },
  });

  function onListOver(event: DragEvent) {
    const store = useAppStore.getState();
    const dragged = store.draggingPaneId ?? draggedPaneFrom(event.dataTransfer);
    if (!dragged || !store.tabOrder.includes(dragged)) return;
    acceptMove(event);
    const under = event.target as Element;
    if (under.closest?.(`.${DETACH_ZONE_CLASS}`)) {
      setDetachOver(containsLeaf(store.workspaceLayout, dragged));
      showHint(null);
      return;
    }
    setDetachOver(false);
    const tab = under.closest?.("[data-tab-pane-id]");
    const tabId = tab?.getAttribute("data-tab-pane-id");
    if (tab && tabId && canReorderOnto(store.tabOrder, dragged, tabId)) {
      const r = tab.getBoundingClientRect();
      showHint({ targetPaneId: tabId, position: tabDropPosition(event.clientX, r.left, r.width) });
      return;
    }
    showHint(null);
  }

  // Left and Right move the keyboard focus between tabs, wrapping around.
  const onListKey = (e: ReactKeyboardEvent<HTMLDivElement>) => {
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
    const tabs = Array.from(e.currentTarget.querySelectorAll<HTMLElement>('[role="tab"]'));
    const at = tabs.indexOf(document.activeElement as HTMLElement);
    if (at < 0 || tabs.length < 2) return;
    e.preventDefault();
    tabs[(at + (e.key === "ArrowRight" ? 1 : tabs.length - 1)) % tabs.length].focus();
  };

  const groupsById = new Map(workspaceGroups.map((g) => [g.id, g]));
  return (
    <div className="workspace-tabs">
      <button
        type="button"
        className={`workspace-tabs__sidebar-toggle${sidebarVisible ? " is-open" : ""}`}
        title={sidebarVisible ? "Hide sidebar" : "Show sidebar"}
        aria-label={sidebarVisible ? "Hide sidebar" : "Show sidebar"}
        onClick={onToggleSidebar}
      >
        <i className="codicon codicon-layout-sidebar-left" aria-hidden="true" />
      </button>
      <div
        ref={listRef}
        className="workspace-tabs__list"
        role="tablist"
        aria-label="Sessions"
        onKeyDown={onListKey}
        // A guest's click on one of its own tabs first leaves the shared view.
        onClickCapture={(e) => {
          const tab = (e.target as Element).closest?.('[role="tab"]');
          if (tab && !tab.hasAttribute("data-collab-guest-tab")) collab.onActivateOwnTab?.();
        }}
      >
        {collab.collabGuestTab && <CollabGuestTab tab={collab.collabGuestTab} />}
        {tabBarEntries(tabOrder, workspaceGroups).map((entry) =>
          entry.kind === "pane" ? (
            <PaneTab
              key={entry.paneId}
              paneId={entry.paneId}
              hint={hint?.targetPaneId === entry.paneId ? hint.position : null}
              renaming={renamingPane === entry.paneId}
              onMenu={openPaneMenu}
              onRenameEnd={endPaneRename}
            />
          ) : (
            <WorkspaceTab
              key={entry.workspaceId}
              group={groupsById.get(entry.workspaceId)!}
              renaming={renamingWorkspace && useAppStore.getState().activeWorkspaceId === entry.workspaceId}
              onMenu={openWorkspaceMenu}
              onRenameEnd={endWorkspaceRename}
            />
          ),
        )}
        <div className="workspace-tabs__actions">
          <button
            type="button"
            className="workspace-tabs__new"
            aria-label="New tab"
            title={canAdd ? "New tab (full width - drag tab onto terminal to split)" : `Maximum sessions (${MAX_TABS})`}
            disabled={!canAdd}
            onClick={onRequestNewTab}
          >
            +
          </button>
          {draggingPaneId !== null && draggingInLayout && (
            <div
              className={`${DETACH_ZONE_CLASS}${detachOver ? " is-over" : ""}`}
              aria-label="Detach from workspace"
              title="Drag a pane here to remove it from the workspace split"
            >
              Detach
            </div>
          )}
          {onToggleAiPanel && (
            <button
              type="button"
              className={`workspace-tabs__ai-toggle${aiPanelVisible ? " is-active" : ""}`}
              aria-label="Toggle AI Chat"
              aria-pressed={aiPanelVisible}
              title={isMacUserAgent(navigator.userAgent) ? "Toggle AI Chat (⌘⌥A)" : "Toggle AI Chat (Ctrl+Alt+A)"}
              onClick={onToggleAiPanel}
            >
              <i className="codicon codicon-sparkle" aria-hidden="true" />
            </button>
          )}
          {collab.onToggleCollabPanel && (
            <CollabToggle
              active={!!collab.collabPanelVisible || !!collab.collabActive}
              inviteCount={collab.collabInviteCount ?? 0}
              onToggle={collab.onToggleCollabPanel}
            />
          )}
        </div>
      </div>
      <NotificationsBell />
      <div className="workspace-tabs__controls-shield" aria-hidden="true" />
      {menu && (
        <TabContextMenu
          menu={menu}
          onClose={() => setMenu(null)}
          onSave={() => saved.openSaveWorkspaceModal(menu.kind === "pane" ? menu.paneId : undefined)}
          onUpdate={saved.openUpdateWorkspaceModal}
          onRename={() => {
            if (menu.kind === "workspace") {
              setRenamingPane(null);
              setRenamingWorkspace(true);
            } else {
              setRenamingWorkspace(false);
              setRenamingPane(menu.paneId);
            }
          }}
        />
      )}
      {saved.saveOpen && (
        <SaveWorkspaceDialog
          draft={saved.saveDraft}
          onDraft={saved.setSaveDraft}
          onSave={() => void saved.commitSaveWorkspace()}
          onClose={saved.closeSave}
        />
      )}
      {saved.updateOpen && (
        <UpdateWorkspaceDialog
          items={saved.updateList}
          selection={saved.updateSelection}
          onSelect={saved.setUpdateSelection}
          onUpdate={saved.commitUpdateWorkspace}
          onClose={saved.closeUpdate}
        />
      )}
    </div>
  );
}

function TabContextMenu({ menu, onClose, onRename, onSave, onUpdate }: {
  menu: TabMenuState; onClose(): void; onRename(): void; onSave(): void; onUpdate(): void;
}) {
  const choose = (action: () => void) => () => {
    onClose();
    action();
  };
  return (
    <ContextMenu x={menu.x} y={menu.y} className="workspace-tab-context-menu" onClose={() => onClose()}>
      <button type="button" role="menuitem" onClick={choose(onRename)}>
        Rename…
      </button>
      <button type="button" role="menuitem" onClick={choose(onSave)}>
        {menu.kind === "workspace" ? "Save all tabs as workspace…" : "Save this tab as workspace…"}
      </button>
      {menu.kind === "workspace" && (
        <button type="button" role="menuitem" onClick={choose(onUpdate)}>
          Update workspace…
        </button>
      )}
      <div className="workspace-tab-context-menu__separator" role="separator" />
      <button type="button" role="menuitem" onClick={choose(() => void closeAllTabs())}>
        Close all tabs
      </button>
    </ContextMenu>
  );
}
