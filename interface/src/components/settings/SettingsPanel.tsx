// The settings pane: a column of eight tabs beside the active tab's content. Only the active tab is mounted,
// so each tab reads its data afresh when it is opened again; what the pane itself holds (the update check,
// the plugin path, the default address being typed) survives a switch.

import { useEffect, useRef, useState, type ReactNode } from "react";
import { readBrowserDefaultUrl, writeBrowserDefaultUrl } from "../../lib/browser/browserSettings";
import { SETTINGS_TABS, type SettingsPaneTab } from "../../lib/settings/settingsTabs";
import { gateway } from "../../platform/gateway";
import {
  consumePendingSettingsTab,
  onSettingsTabRequest,
  peekPendingSettingsTab,
} from "../../services/settings/settingsTabRequests";
import type { UpdateStatus } from "../../types/api";
import { AccountSection } from "./AccountSection";
import { AgentSection } from "./agent/AgentSection";
import { AIProvidersSection } from "./ai/AIProvidersSection";
import { ModelsSection } from "./ai/ModelsSection";
import { GeneralTab, type UpdateCheckState } from "./GeneralTab";
import { KeychainSection } from "./KeychainSection";
import { LogsSection } from "./LogsSection";
import { PluginsTab } from "./PluginsTab";
import { TerminalSection } from "./TerminalSection";
import "./settings.css";

const UPDATE_SHOWN_MS = 3000;
const SAVED_SHOWN_MS = 1800;

// What an updater status does to the check button: a state held for a while before idle, idle at once, or
// nothing.
function updateStateFor(status: UpdateStatus): { state: UpdateCheckState; hold: boolean } | null {
  switch (status) {
    case "up-to-date":
      return { state: "up-to-date", hold: true };
    case "available":
      return { state: "downloading", hold: true };
    case "none":
      return { state: "idle", hold: false };
    case "ready":
    case "error":
      return null;
  }
}

function useUpdateCheck() {
  const [state, setState] = useState<UpdateCheckState>("idle");
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => {
    const off = gateway().app.onUpdateStatus((status) => {
      const next = updateStateFor(status);
      if (!next) return;
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
      setState(next.state);
      if (next.hold) timer.current = setTimeout(() => setState("idle"), UPDATE_SHOWN_MS);
    });
    return () => {
      off();
      if (timer.current) clearTimeout(timer.current);
    };
  }, []);
  const check = () => {
    if (state !== "idle") return;
    setState("checking");
    gateway().app.checkForUpdates();
  };
  return { state, check };
}

function useAppVersion(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    gateway()
      .util.getAppVersion()
      .then((v) => live && typeof v === "string" && v && setVersion(v))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);
  return version;
}

function useBrowserDefault() {
  const [text, setText] = useState(() => readBrowserDefaultUrl());
  const [notice, setNotice] = useState<"saved" | "refused" | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const store = (value: string) => {
    const stored = writeBrowserDefaultUrl(value);
    setText(readBrowserDefaultUrl());
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    if (!stored) {
      setNotice("refused");
      return;
    }
    setNotice("saved");
    timer.current = setTimeout(() => setNotice(null), SAVED_SHOWN_MS);
  };
  return { text, setText, notice, save: () => store(text), reset: () => store("") };
}

export default function SettingsPanel() {
  const [tab, setTab] = useState<SettingsPaneTab>(() => peekPendingSettingsTab() ?? "account");
  useEffect(() => {
    const unsubscribe = onSettingsTabRequest(setTab);
    // Taken once mounted, so a request made between the first render and now is not lost either.
    const asked = consumePendingSettingsTab();
    if (asked) setTab(asked);
    return unsubscribe;
  }, []);
  const updates = useUpdateCheck();
  const version = useAppVersion();
  const browser = useBrowserDefault();
  const [pluginPath, setPluginPath] = useState("");
  const [installError, setInstallError] = useState<string | null>(null);
  const [pluginDragOver, setPluginDragOver] = useState(false);

  let content: ReactNode;
  switch (tab) {
    case "account":
      content = <AccountSection />;
      break;
    case "general":
      content = (
        <GeneralTab
          version={version}
          updateState={updates.state}
          onCheckNow={updates.check}
          browserUrl={browser.text}
          onBrowserUrlChange={browser.setText}
          browserNotice={browser.notice}
          onSaveBrowserUrl={browser.save}
          onResetBrowserUrl={browser.reset}
        />
      );
      break;
    case "terminal":
      content = <TerminalSection />;
      break;
    case "ai":
      content = (
        <>
          <AIProvidersSection />
          <ModelsSection />
        </>
      );
      break;
    case "agent":
      content = <AgentSection />;
      break;
    case "plugins":
      content = (
        <PluginsTab
          path={pluginPath}
          onPathChange={setPluginPath}
          installError={installError}
          onInstallError={setInstallError}
          dragOver={pluginDragOver}
          onDragOver={setPluginDragOver}
        />
      );
      break;
    case "keychain":
      content = <KeychainSection />;
      break;
    case "logs":
      content = <LogsSection />;
      break;
  }

  return (
    <div className="settings-v2">
      <div className="settings-v2__tabs" role="tablist" aria-label="Settings sections" aria-orientation="vertical">
        {SETTINGS_TABS.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            id={`settings-tab-${t.id}`}
            className={`settings-v2__tab${tab === t.id ? " is-active" : ""}`}
            aria-selected={tab === t.id}
            aria-controls={`settings-panel-${t.id}`}
            onClick={() => setTab(t.id)}
          >
            <i className={`codicon codicon-${t.icon}`} aria-hidden="true" />
            <span>{t.label}</span>
          </button>
        ))}
      </div>
      <div className="settings-v2__content">
        <div className="settings-v2__content-inner" role="tabpanel" id={`settings-panel-${tab}`} aria-labelledby={`settings-tab-${tab}`}>
          {content}
        </div>
      </div>
    </div>
  );
}
