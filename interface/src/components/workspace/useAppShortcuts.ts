// The window's application shortcuts. The listeners run in the capture phase, before the terminal, the
// editor or a field sees the key, and a matched key is consumed, so the shell never receives it.

import { useLayoutEffect, useRef } from "react";
import { cycleDirection, isCloseTab, mainShortcut, type MainShortcut } from "../../lib/shortcuts/appShortcuts";
import { isMacUserAgent } from "../../lib/platformInfo";
import { requestSettingsTab } from "../../services/settings/settingsTabRequests";

export interface AppShortcutActions {
  closeFocusedTab(): void;
  openNewTabPicker(): void;
  openSettingsTab(): void;
  toggleSplitOrientation(): void;
  toggleSidebar(): void;
  cycleFocusedTab(direction: "next" | "prev"): void;
  // Panels that do not exist yet leave these out; their keys are still kept from the terminal.
  toggleAiPanel?(): void;
  toggleCollabPanel?(): void;
}

// A field keeps its keys, except the terminal's own hidden input, which lies inside the `.xterm` element.
export function inTextField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.closest !== "function") return false;
  const field = el.matches("input, textarea, select") || el.isContentEditable;
  return field && !el.closest(".xterm");
}

function consume(e: KeyboardEvent): void {
  e.preventDefault();
  e.stopPropagation();
}

export function useAppShortcuts(actions: AppShortcutActions): void {
  const latest = useRef(actions);
  latest.current = actions;
  // Installed in the commit, before the frame is first painted: a key pressed the moment the workbench shows
  // (a reload on a busy machine can hold passive effects past the paint) must not be lost.
  useLayoutEffect(() => {
    const mac = isMacUserAgent(navigator.userAgent);
    const onClose = (e: KeyboardEvent) => {
      if (!isCloseTab(e, mac) || inTextField(e.target)) return;
      consume(e);
      if (!e.repeat) latest.current.closeFocusedTab();
    };
    const onMain = (e: KeyboardEvent) => {
      const action: MainShortcut | null = mainShortcut(e, mac);
      if (!action || inTextField(e.target)) return;
      consume(e);
      if (action === "openPluginsSettings") {
        latest.current.openSettingsTab();
        requestSettingsTab("plugins");
        return;
      }
      latest.current[action]?.();
    };
    const onCycle = (e: KeyboardEvent) => {
      const direction = cycleDirection(e);
      if (!direction) return;
      consume(e);
      e.stopImmediatePropagation();
      if (!e.repeat) latest.current.cycleFocusedTab(direction);
    };
    window.addEventListener("keydown", onClose, true);
    window.addEventListener("keydown", onMain, true);
    window.addEventListener("keydown", onCycle, true);
    return () => {
      window.removeEventListener("keydown", onClose, true);
      window.removeEventListener("keydown", onMain, true);
      window.removeEventListener("keydown", onCycle, true);
    };
  }, []);
}
