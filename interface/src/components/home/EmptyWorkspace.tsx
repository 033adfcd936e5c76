// The home screen: clock, greeting, the saved hosts as tiles and the quick-action bar over a static
// background. It changes nothing itself: its actions are callbacks and window events of the frame.

import { useEffect, useRef, useState, type ReactNode } from "react";
import { useShallow } from "zustand/react/shallow";
import { canAddPane } from "../../store/workspaceSlice";
import { useAppStore } from "../../store/useAppStore";
import {
  paneCountLabel,
  readSavedWorkspaces,
  removeSavedWorkspace,
  updateSavedWorkspace,
  type SavedWorkspaceItem,
} from "../../lib/workspace/savedWorkspaces";
import { pushToast } from "../../store/useUiFeedback";
import { LOCALHOST_HOST_ID, type Host } from "../../types/host";
import { SavedWorkspaceDetailsDialog } from "./SavedWorkspaceDetailsDialog";
import { clockDate, clockTime, greeting } from "./greeting";
import { LiquidBackground } from "./LiquidBackground";
import { ContextMenu } from "../menu/ContextMenu";
import "./home.css";

export const HOME_EVENT_OPEN_TERMINAL = "tesmoro:home:open-terminal";
export const HOME_EVENT_OPEN_NEW_TAB_PICKER = "tesmoro:home:open-new-tab-picker";
export const HOME_EVENT_ADD_HOST = "tesmoro:home:add-host";
export const HOME_EVENT_EDIT_HOST = "tesmoro:home:edit-host";
export const HOME_EVENT_DELETE_HOST = "tesmoro:home:delete-host";
export const HOME_EVENT_OPEN_BROWSER = "tesmoro:home:open-browser";
export const HOME_EVENT_TOGGLE_AI = "tesmoro:home:toggle-ai";
export const HOME_EVENT_OPEN_MARKETPLACE = "tesmoro:home:open-marketplace";
export const HOME_EVENT_LOAD_WORKSPACE = "tesmoro:home:load-workspace";
const SAVED_LIST_WRITE_FAILED = "Could not store the saved workspaces: the page's storage refused the write.";

const send = (name: string, detail?: unknown) => window.dispatchEvent(new CustomEvent(name, { detail }));

const CLOCK_TICK_MS = 10_000;

export interface EmptyWorkspaceProps {
  onRequestNewTab(): void;
  onSelectHost(hostId: string): void;
  onOpenSettings(): void;
}

function useNow(): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), CLOCK_TICK_MS);
    return () => clearInterval(timer);
  }, []);
  return now;
}

function connectedHostIds(state: ReturnType<typeof useAppStore.getState>): string[] {
  const ids = new Set<string>();
  for (const id of state.tabOrder) {
    const pane = state.panes[id];
    if (pane?.hostId && pane.status === "connected") ids.add(pane.hostId);
  }
  return [...ids].sort();
}

interface MenuAt {
  x: number;
  y: number;
  id: string;
}

// A menu entry that closes its menu before it acts.
const menuItem = (onClose: () => void) => (label: string, run: () => void, danger = false) => (
  <button
    type="button"
    role="menuitem"
    className={`workspace-tab-context-menu__item${danger ? " workspace-tab-context-menu__item--danger" : ""}`}
    onClick={() => {
      onClose();
      run();
    }}
  >
    {label}
  </button>
);

function HostMenu({ at, host, canAdd, onSelect, onClose }: {
  at: MenuAt; host: Host; canAdd: boolean; onSelect(): void; onClose(): void;
}) {
  const item = menuItem(onClose);
  return (
    <ContextMenu x={at.x} y={at.y} className="workspace-tab-context-menu" onClose={() => onClose()}>
      {canAdd && item("Open in new tab", onSelect)}
      <div className="workspace-tab-context-menu__divider" />
      {item("Edit", () => send(HOME_EVENT_EDIT_HOST, host))}
      {host.authType !== "local" && host.id !== LOCALHOST_HOST_ID && item("Delete", () => send(HOME_EVENT_DELETE_HOST, host.id), true)}
    </ContextMenu>
  );
}

function WorkspaceMenu({ at, onOpen, onEdit, onDelete, onClose }: {
  at: MenuAt; onOpen(): void; onEdit(): void; onDelete(): void; onClose(): void;
}) {
  const item = menuItem(onClose);
  return (
    <ContextMenu x={at.x} y={at.y} className="workspace-tab-context-menu" onClose={() => onClose()}>
      {item("Open", onOpen)}
      {item("Edit", onEdit)}
      <div className="workspace-tab-context-menu__divider" />
      {item("Delete", onDelete, true)}
    </ContextMenu>
  );
}

// A tile's card: opens on click, Enter or Space, and asks for its menu on a right click.
function TileCard({ label, onOpen, onMenu, children }: {
  label: string; onOpen(): void; onMenu(x: number, y: number): void; children: ReactNode;
}) {
  return (
    <div
      className="os-host-icon__card"
      role="button"
      tabIndex={0}
      aria-label={label}
      onClick={onOpen}
      onContextMenu={(e) => {
        e.preventDefault();
        onMenu(e.clientX, e.clientY);
      }}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          onOpen();
        }
      }}
    >
      {children}
    </div>
  );
}

function WorkspaceTile({ item, onMenu }: { item: SavedWorkspaceItem; onMenu(x: number, y: number): void }) {
  const open = () => send(HOME_EVENT_LOAD_WORKSPACE, item);
  return (
    <div className="os-host-icon os-workspace-icon" role="listitem">
      <div className="os-host-icon__tags" />
      <TileCard label={`Open workspace ${item.name}`} onOpen={open} onMenu={onMenu}>
        <i className="codicon codicon-folder" aria-hidden="true" />
      </TileCard>
      <div className="os-host-icon__name">{item.name}</div>
      <div className="os-host-icon__address">{paneCountLabel(item)}</div>
    </div>
  );
}

function HostTile({ host, connected, onSelect, onMenu }: {
  host: Host; connected: boolean; onSelect(): void; onMenu(x: number, y: number): void;
}) {
  const local = host.authType === "local";
  return (
    <div className="os-host-icon" role="listitem">
      <div className="os-host-icon__tags">
        {(host.tags ?? []).slice(0, 2).map((tag) => (
          <span key={tag} className="os-host-icon__tag">
            {tag}
          </span>
        ))}
      </div>
      <TileCard label={`Connect to ${host.name}`} onOpen={onSelect} onMenu={onMenu}>
        <i className={`codicon ${local ? "codicon-terminal" : "codicon-server"}`} aria-hidden="true" />
        <span className={`os-host-icon__status${connected ? " os-host-icon__status--connected" : ""}`} />
      </TileCard>
      <div className="os-host-icon__name">{host.name}</div>
      <div className="os-host-icon__address">{local ? "localhost" : host.hostname}</div>
    </div>
  );
}

function QuickAction({ caption, label, icon, disabled, onClick }: {
  caption: string; label: string; icon: string; disabled?: boolean; onClick(): void;
}) {
  return (
    <div className="os-dock__item">
      <button type="button" className="os-dock__button" aria-label={label} disabled={disabled} onClick={onClick}>
        <i className={`codicon codicon-${icon}`} aria-hidden="true" />
      </button>
      <span className="os-dock__caption">{caption}</span>
    </div>
  );
}

export function EmptyWorkspace({ onRequestNewTab, onSelectHost, onOpenSettings }: EmptyWorkspaceProps) {
  const now = useNow();
  const hosts = useAppStore((s) => s.hosts);
  const canAdd = useAppStore((s) => canAddPane(s));
  const connected = useAppStore(useShallow(connectedHostIds));
  const [menu, setMenu] = useState<MenuAt | null>(null);
  const closeMenu = useRef(() => setMenu(null)).current;
  const [saved, setSaved] = useState<SavedWorkspaceItem[]>(() => readSavedWorkspaces());
  const [workspaceMenu, setWorkspaceMenu] = useState<MenuAt | null>(null);
  const closeWorkspaceMenu = useRef(() => setWorkspaceMenu(null)).current;
  const [details, setDetails] = useState<SavedWorkspaceItem | null>(null);
  const menuWorkspace = workspaceMenu ? saved.find((w) => w.id === workspaceMenu.id) : undefined;
  const reread = () => setSaved(readSavedWorkspaces());
  const menuHost = menu ? hosts.find((h) => h.id === menu.id) : undefined;
  const select = (id: string) => {
    if (canAddPane(useAppStore.getState())) onSelectHost(id);
  };
  return (
    <div className="os-desktop">
      <LiquidBackground />
      <div className="os-desktop__clock" aria-label="Current time">
        <div className="os-desktop__time">{clockTime(now)}</div>
        <div className="os-desktop__date">{clockDate(now)}</div>
      </div>
      <div className="os-desktop__content">
        <h1 className="os-desktop__greeting">{greeting(now)}</h1>
        {hosts.length === 0 && (
          <div className="os-desktop__empty">
            <div className="os-desktop__empty-title">No hosts yet</div>
            <div className="os-desktop__empty-hint">Click the + to add your first server.</div>
          </div>
        )}
        <div className="os-hosts-grid" role="list">
          {hosts.map((host) => (
            <HostTile
              key={host.id}
              host={host}
              connected={connected.includes(host.id)}
              onSelect={() => select(host.id)}
              onMenu={(x, y) => setMenu({ x, y, id: host.id })}
            />
          ))}
          <div className="os-host-new" role="listitem">
            <div className="os-host-icon__tags" />
            <button type="button" className="os-host-icon__card os-host-icon__card--new" aria-label="Add host" onClick={() => send(HOME_EVENT_ADD_HOST)}>
              <i className="codicon codicon-add" aria-hidden="true" />
            </button>
            <div className="os-host-icon__name">New Host</div>
          </div>
        </div>
        {saved.length > 0 && (
          <>
            <div className="os-desktop__section-label">Workspaces</div>
            <div className="os-hosts-grid os-workspaces-grid" role="list">
              {saved.map((item) => (
                <WorkspaceTile key={item.id} item={item} onMenu={(x, y) => setWorkspaceMenu({ x, y, id: item.id })} />
              ))}
            </div>
          </>
        )}
        {workspaceMenu && menuWorkspace && (
          <WorkspaceMenu
            at={workspaceMenu}
            onClose={closeWorkspaceMenu}
            onOpen={() => send(HOME_EVENT_LOAD_WORKSPACE, menuWorkspace)}
            onEdit={() => setDetails(readSavedWorkspaces().find((w) => w.id === menuWorkspace.id) ?? null)}
            onDelete={() => {
              if (!removeSavedWorkspace(menuWorkspace.id)) pushToast(SAVED_LIST_WRITE_FAILED, { tone: "error" });
              reread();
            }}
          />
        )}
        {details && (
          <SavedWorkspaceDetailsDialog
            item={details}
            hosts={hosts}
            onClose={() => setDetails(null)}
            onSave={(id, patch) => {
              if (!updateSavedWorkspace(id, patch)) pushToast(SAVED_LIST_WRITE_FAILED, { tone: "error" });
              reread();
            }}
          />
        )}
        {menu && menuHost && (
          <HostMenu at={menu} host={menuHost} canAdd={canAdd} onSelect={() => select(menuHost.id)} onClose={closeMenu} />
        )}
      </div>
      <div className="os-dock" role="toolbar" aria-label="Quick actions">
        <QuickAction caption="New Tab" label="New tab" icon="add" disabled={!canAdd} onClick={onRequestNewTab} />
        <span className="os-dock__separator" aria-hidden="true" />
        <QuickAction
          caption="Terminal"
          label="Open terminal"
          icon="terminal"
          onClick={() => window.dispatchEvent(new CustomEvent(HOME_EVENT_OPEN_TERMINAL))}
        />
        <QuickAction caption="AI Chat" label="Toggle AI chat" icon="sparkle" onClick={() => send(HOME_EVENT_TOGGLE_AI)} />
        <QuickAction caption="Browser" label="Open browser" icon="globe" onClick={() => send(HOME_EVENT_OPEN_BROWSER)} />
        <QuickAction caption="Marketplace" label="Open Marketplace" icon="extensions" onClick={() => send(HOME_EVENT_OPEN_MARKETPLACE)} />
        <span className="os-dock__separator" aria-hidden="true" />
        <QuickAction caption="Settings" label="Settings" icon="settings-gear" onClick={onOpenSettings} />
      </div>
    </div>
  );
}
