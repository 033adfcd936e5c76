// The tab bar's collaboration parts: the guest's tab for the shared session, and the panel toggle with its
// count of pending invitations.

export interface CollabGuestTabInfo {
  title: string;
  active: boolean;
  onSelect(): void;
}

export function CollabGuestTab({ tab }: { tab: CollabGuestTabInfo }) {
  return (
    <div
      role="tab"
      tabIndex={tab.active ? 0 : -1}
      aria-selected={tab.active}
      aria-label={tab.title}
      title={tab.title}
      data-collab-guest-tab=""
      className={`workspace-tab workspace-tab--collab${tab.active ? " is-active" : ""}`}
      onClick={tab.onSelect}
    >
      <i className="codicon codicon-live-share" aria-hidden="true" />
      <span className="workspace-tab__label">{tab.title}</span>
    </div>
  );
}

export function CollabToggle({ active, inviteCount, onToggle }: { active: boolean; inviteCount: number; onToggle(): void }) {
  return (
    <button
      type="button"
      className={`workspace-tabs__sidebar-toggle workspace-tabs__collab${active ? " is-open" : ""}`}
      title="Toggle collaboration"
      aria-label="Toggle collaboration"
      aria-pressed={active}
      onClick={onToggle}
    >
      <i className="codicon codicon-organization" aria-hidden="true" />
      {inviteCount > 0 && <span className="workspace-tabs__collab-badge">{inviteCount}</span>}
    </button>
  );
}
