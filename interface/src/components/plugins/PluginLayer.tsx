// What of the plugins the window mounts once: the notices of plugin code, the first load of the installed
// plugins, the panel layer, the switchboard and the window-wide package drop (the sidebar mounts the widgets).

import { useEffect } from "react";
import { refreshPlugins } from "../../actions/plugins/installedPlugins";
import { setPluginNotifyCallback } from "../../actions/plugins/pluginRuntime";
import { pushToast, type ToastTone } from "../../store/useUiFeedback";
import type { PluginNoticeType } from "../../types/plugins";
import { PluginActionPanel } from "./PluginActionPanel";
import { PluginDropLayer } from "./PluginDropLayer";
import { PluginQuickToggle } from "./PluginQuickToggle";

const TONES: Record<PluginNoticeType, ToastTone> = { info: "info", warn: "warning", error: "error" };

export function PluginLayer() {
  useEffect(() => {
    setPluginNotifyCallback((type, message) => pushToast(message, { tone: TONES[type] ?? "info" }));
    refreshPlugins().catch((error) => console.error("[plugins] listing failed:", error));
    return () => setPluginNotifyCallback(null);
  }, []);
  return (
    <>
      <PluginActionPanel />
      <PluginQuickToggle />
      <PluginDropLayer />
    </>
  );
}
