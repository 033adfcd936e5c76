// Loaded only when the page runs over the end-to-end relay: hands the browser tests the interface's plain
// functions and a way to make rendering fail inside the error boundary.

import { useEffect, useState } from "react";
import { appAlert, appConfirm, appPrompt } from "../services/appDialog";
import { useAppStore } from "../store/useAppStore";
import * as pluginActions from "../actions/plugins/installedPlugins";
import { dismissToast, pushToast, requestConfirm } from "../store/useUiFeedback";

export const CRASH_EVENT = "tesmoro-test:crash";

declare global {
  interface Window {
    __TESMORO_TEST__?: Record<string, unknown>;
  }
}

export function exposeTestHandles(): void {
  window.__TESMORO_TEST__ = {
    pushToast,
    dismissToast,
    requestConfirm,
    appAlert,
    appConfirm,
    appPrompt,
    ai: () => import("../services/ai/testHandles"),
    // Real tool calls on a live session: runners, their messages and the confirmation queue.
    aiTools: () => import("../services/ai/toolTestHandles"),
    // The plugin tests install packages as the window's drop does, and stand in for panes (an SFTP pane of
    // its own connection).
    pluginActions,
    appStore: useAppStore,
    pluginEvents: () => import("../lib/plugins/eventBus"),
    store: () => import("../store/useAppStore").then((m) => m.useAppStore),
    // The editor tests read a document's text as the editor holds it, off screen lines included.
    editorDocuments: () => import("../services/editor/documents"),
    // The settings tests ask the settings pane for a tab as other parts of the window do.
    settingsTabs: () => import("../services/settings/settingsTabRequests"),
    // The collaboration tests read what a guest holds of a stream while output pours in.
    collab: () => import("../actions/collab/collabClient"),
  };
}

// Throws while rendering once the crash event arrives, with the event's detail as the thrown value.
export function RelayProbe() {
  const [crash, setCrash] = useState<{ value: unknown } | null>(null);
  useEffect(() => {
    const onCrash = (event: Event) => setCrash({ value: (event as CustomEvent).detail });
    window.addEventListener(CRASH_EVENT, onCrash);
    return () => window.removeEventListener(CRASH_EVENT, onCrash);
  }, []);
  if (crash) throw crash.value;
  return null;
}
