// The page's entry and composition root: installs the gateway (substitute first, native overlay on top) and
// what runs over it (AI runtime, drag regions, update flow, the store's notices), marks the platform for the
// style sheets, pauses animations while hidden, then renders the sign-in gate around the application and starts
// the background update check. Before the application loads, the account's preferences are pulled into storage.

import { patchNativeApi } from "./platform/native";
import { installBrowserApiMock } from "./platform/substitute";
import { createRoot } from "react-dom/client";
import { lazy, Suspense, type ComponentType } from "react";
import "@vscode/codicons/dist/codicon.css";
import "./styles/index.css";
import { platformMarks } from "./lib/platformInfo";
import { installHostBridge } from "./platform/host";
import { installRelayInternals } from "./platform/websocketTransport";
import { gateway } from "./platform/gateway";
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

// The account status, asked once: the gate decides on it and the pull follows it.
function askAccountStatus(): Promise<unknown> {
  try {
    return Promise.resolve(gateway().account.status());
  } catch (reason) {
    return Promise.reject(reason);
  }
}

// Signed in, the account's preferences are pulled into storage here, before any store reads them. Every
// failure (a missing command, a rejected call, an odd reply) only means nothing is pulled.
async function pullAccountPreferences(status: Promise<unknown>, isCurrent: () => boolean): Promise<void> {
  try {
    const answer = (await status) as { loggedIn?: unknown } | null;
    if (!answer?.loggedIn || !isCurrent()) return;
    const reply = (await gateway().account.pull()) as { preferences?: unknown; error?: unknown } | null;
    if (!isCurrent() || !reply || "error" in reply) return;
    if (reply.preferences === undefined || reply.preferences === null) return;
    const { applyPreferenceMap } = await import("./services/account/accountApi");
    if (isCurrent()) applyPreferenceMap(reply.preferences);
  } catch {
    // the application starts with the local preferences
  }
}

// Settles once the pull is in storage, or nothing is to be pulled, or the limit has passed.
async function settleAccount(status: Promise<unknown>): Promise<void> {
  let current = true;
  await Promise.race([
    pullAccountPreferences(status, () => current),
    new Promise((resolve) => setTimeout(resolve, ACCOUNT_BOOT_LIMIT_MS)),
  ]);
  current = false;
}

// The store with its notices pointed at the dialogs and the debug log; it reads stored preferences when it loads.
async function loadStore(): Promise<void> {
  const { workspaceNotices } = await import("./store/workspaceSlice");
  workspaceNotices.alert = (text) => void appAlert(text);
  workspaceNotices.debug = debugLog;
}

async function loadApplication(): Promise<{ default: ComponentType }> {
  const [{ App }] = await Promise.all([import("./App"), loadStore()]);
  return { default: App };
}

// The first screen waits only for what it shows. The gate and the error boundary read no stored state, so
// they load while the account answers, and the gate decides on the same status answer; the sign-in form
// shows as soon as it is known. The application runs only after the pull (the page has fetched and compiled
// its modules meanwhile), and only once the gate lets it mount.
async function boot(): Promise<void> {
  installPrefChangeTracking();
  const frame = Promise.all([import("./components/AppErrorBoundary"), import("./components/auth/AuthGate")]);
  const status = askAccountStatus();
  const account = settleAccount(status);
  // The end-to-end tests' handles reach into the store, so they too wait for the pull; their page renders
  // once they are in place.
  const probe = openedByRelay
    ? account.then(async () => {
        const [m] = await Promise.all([import("./testing/relayProbe"), loadStore()]);
        m.exposeTestHandles();
        return m.RelayProbe;
      })
    : Promise.resolve(null);
  const [[{ AppErrorBoundary }, { AuthGate, AuthGateLoading }], RelayProbe] = await Promise.all([frame, probe]);
  const Application = lazy(() => account.then(loadApplication));
  createRoot(document.getElementById("root")!).render(
    <AppErrorBoundary>
      <AuthGate status={status}>
        <Suspense fallback={<AuthGateLoading />}>
          <Application />
        </Suspense>
      </AuthGate>
      {RelayProbe ? <RelayProbe /> : null}
    </AppErrorBoundary>,
  );
  void pageUpdates.checkForUpdates();
}

void boot();
