// The page's entry and composition root: installs the gateway (substitute first, native overlay on top) and
// what runs over it (AI runtime, drag regions, update flow, the store's notices), marks the platform for the
// style sheets, pauses animations while hidden, then loads and renders the application and starts the
// background update check. Before the application loads, the account's preferences are pulled into storage.

import { patchNativeApi } from "./platform/native";
import { installBrowserApiMock } from "./platform/substitute";
import { createRoot } from "react-dom/client";
import type { ReactNode } from "react";
import "@vscode/codicons/dist/codicon.css";
import "./styles/index.css";
import { platformMarks } from "./lib/platformInfo";
import { installHostBridge } from "./platform/host";
import { installRelayInternals } from "./platform/websocketTransport";
import { hostFetch } from "./platform/http";
import { pageHostFunctions } from "./platform/hostFunctions";
import { installPrefChangeTracking } from "./services/account/prefChangeTracking";
import { installAiRuntime } from "./services/ai/aiRuntime";
import { appAlert } from "./services/appDialog";
import { DEBUG_FLAG_KEY, debugLog } from "./services/debugLog";
import { installDragRegions } from "./services/dragRegions";
import * as pageUpdates from "./services/updateService";

// Inside the desktop host its bridge comes first; the relay transport is only for pages opened by the tests.
const hostInternals = installHostBridge();
const openedByRelay = hostInternals ? false : installRelayInternals();
installBrowserApiMock();
const host = patchNativeApi(pageUpdates) ? pageHostFunctions() : null;
if (host && window.api) {
  // After the overlay: the runtime reads keys through the native namespaces and fetches through the host.
  installAiRuntime(window.api, hostFetch);
  installDragRegions(document, {
    startDragging: () => host.window.startDragging(),
    toggleMaximize: () => host.window.toggleMaximize(),
  });
}

try {
  const marks = platformMarks(navigator);
  const root = document.documentElement;
  root.classList.add(...marks.classes);
  root.style.setProperty("--titlebar-top-inset", marks.titlebarTopInset);
} catch {
  // the style sheets fall back to the Windows layout
}

try {
  const markHidden = () => document.documentElement.classList.toggle("app-hidden", document.hidden);
  document.addEventListener("visibilitychange", markHidden);
  markHidden();
} catch {
  // animations then simply keep running while hidden
}

function perfHudWanted(): boolean {
  if (import.meta.env.DEV) return true;
  try {
    const flag = window.localStorage.getItem(DEBUG_FLAG_KEY);
    return flag !== null && flag !== "";
  } catch {
    return false;
  }
}

if (perfHudWanted()) {
  import("./services/perfHud").then((m) => m.installPerfHud()).catch(() => {});
}

// The start waits this long at most for the account's status and pull together; a later answer is dropped, so
// a stalled service never holds the window blank and never rewrites storage under running stores.
const ACCOUNT_BOOT_LIMIT_MS = 4000;

// Signed in, the account's preferences are pulled into storage here, before any store reads them. Every
// failure (a missing command, a rejected call, an odd reply) only means nothing is pulled.
async function pullAccountPreferences(isCurrent: () => boolean): Promise<void> {
  try {
    const account = window.api?.account;
    if (!account?.status) return;
    const status = (await account.status()) as { loggedIn?: unknown } | null;
    if (!status?.loggedIn || !isCurrent()) return;
    const reply = (await account.pull()) as { preferences?: unknown; error?: unknown } | null;
    if (!isCurrent() || !reply || "error" in reply) return;
    if (reply.preferences === undefined || reply.preferences === null) return;
    const { applyPreferenceMap } = await import("./services/account/accountApi");
    if (isCurrent()) applyPreferenceMap(reply.preferences);
  } catch {
    // the application starts with the local preferences
  }
}

async function boot(): Promise<void> {
  installPrefChangeTracking();
  let current = true;
  await Promise.race([
    pullAccountPreferences(() => current),
    new Promise((resolve) => setTimeout(resolve, ACCOUNT_BOOT_LIMIT_MS)),
  ]);
  current = false;
  const [{ App }, { AppErrorBoundary }, { AuthGate }, { workspaceNotices }, probe] = await Promise.all([
    import("./App"),
    import("./components/AppErrorBoundary"),
    import("./components/auth/AuthGate"),
    import("./store/workspaceSlice"),
    openedByRelay ? import("./testing/relayProbe") : Promise.resolve(null),
  ]);
  workspaceNotices.alert = (text) => void appAlert(text);
  workspaceNotices.debug = debugLog;
  let extra: ReactNode = null;
  if (probe) {
    probe.exposeTestHandles();
    extra = <probe.RelayProbe />;
  }
  createRoot(document.getElementById("root")!).render(
    <AppErrorBoundary>
      <AuthGate>
        <App />
      </AuthGate>
      {extra}
    </AppErrorBoundary>,
  );
  void pageUpdates.checkForUpdates();
}

void boot();
