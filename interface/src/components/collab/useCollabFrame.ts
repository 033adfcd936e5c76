// The window's side of collaboration: the panel's open, closing and closed states, the connection made at
// mount (so invitations arrive before the panel is ever opened), the shares the panel offers, the host's
// share following the focus, the guest-driven kind switch and whether a guest sees the shared session.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { useShallow } from "zustand/react/shallow";
import { connect, retargetShare, setCollabSwitchKindHandler } from "../../actions/collab/collabClient";
import { switchSharedPaneKind } from "../../actions/collab/kindSwitch";
import { sharedKindFromLayout } from "../../lib/collab/layout";
import { paneShareOf, sharePaneOf, workspaceShareOf } from "../../lib/collab/shares";
import { useAppStore } from "../../store/useAppStore";
import { useCollabStore } from "../../store/useCollabStore";

export const COLLAB_CLOSE_MS = 240;

export function useCollabFrame() {
  const [visible, setVisible] = useState(false);
  const [closing, setClosing] = useState(false);
  const [viewActive, setViewActive] = useState(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const session = useCollabStore((s) => s.session);
  const layout = useCollabStore((s) => s.layout);
  const inviteCount = useCollabStore((s) => s.invites.length);
  const source = useAppStore(
    useShallow((s) => ({ panes: s.panes, hosts: s.hosts, focusedPaneId: s.focusedPaneId, workspaceLayout: s.workspaceLayout })),
  );
  const tabCount = useAppStore((s) => s.tabOrder.length);

  const open = useCallback(() => {
    if (closeTimer.current) clearTimeout(closeTimer.current);
    closeTimer.current = null;
    setClosing(false);
    setVisible(true);
  }, []);
  const close = useCallback(() => {
    if (closeTimer.current) return;
    setClosing(true);
    closeTimer.current = setTimeout(() => {
      // Unmounted in this same task, so a toggle queued before the next render sees the panel closed.
      flushSync(() => {
        closeTimer.current = null;
        setVisible(false);
        setClosing(false);
      });
    }, COLLAB_CLOSE_MS);
  }, []);
  const visibleRef = useRef(visible);
  visibleRef.current = visible;
  const toggle = useCallback(() => (visibleRef.current ? close() : open()), [open, close]);

  useEffect(() => {
    void connect();
    setCollabSwitchKindHandler((kind) => void switchSharedPaneKind(kind));
    return () => {
      setCollabSwitchKindHandler(null);
      if (closeTimer.current) clearTimeout(closeTimer.current);
    };
  }, []);

  useEffect(() => {
    if (inviteCount > 0) open();
  }, [inviteCount, open]);

  const paneShare = useMemo(() => paneShareOf(source), [source]);
  const workspaceShare = useMemo(() => workspaceShareOf(source), [source]);

  // Host follow-focus: a single-pane share moves to the focused connected terminal or SFTP pane.
  useEffect(() => {
    if (session?.role !== "host" || session.kind === "workspace" || !source.focusedPaneId) return;
    const pane = source.panes[source.focusedPaneId];
    if (pane?.status !== "connected") return;
    const shared = sharePaneOf(source, source.focusedPaneId);
    if (shared) retargetShare(shared);
  }, [session, source]);

  const isGuest = session?.role === "guest";
  useEffect(() => setViewActive(isGuest), [isGuest]);
  const lastTabCount = useRef(tabCount);
  useEffect(() => {
    if (isGuest && tabCount > lastTabCount.current) setViewActive(false);
    lastTabCount.current = tabCount;
  }, [isGuest, tabCount]);

  const guestTab = isGuest
    ? {
      title: `${session.host}'s ${sharedKindFromLayout(layout, session.kind ?? "terminal")}`,
      active: viewActive,
      onSelect: () => setViewActive(true),
    }
    : null;

  return {
    visible,
    closing,
    toggle,
    paneShare,
    workspaceShare,
    guestViewShown: isGuest && viewActive,
    tabBar: {
      collabPanelVisible: visible,
      onToggleCollabPanel: toggle,
      collabActive: session !== null,
      collabInviteCount: inviteCount,
      collabGuestTab: guestTab,
      onActivateOwnTab: isGuest ? () => setViewActive(false) : undefined,
    },
  };
}
