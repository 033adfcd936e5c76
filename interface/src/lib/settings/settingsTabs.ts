// The settings pane's tabs, in the order the tab column lists them; the first is where the pane opens.

export type SettingsPaneTab = "account" | "general" | "terminal" | "ai" | "agent" | "plugins" | "keychain" | "logs";
// The tabs another part of the window may ask for.
export type SettingsTab = Exclude<SettingsPaneTab, "keychain" | "logs">;

export interface SettingsTabEntry {
  id: SettingsPaneTab;
  label: string;
  icon: string; // codicon name
}

export const SETTINGS_TABS: readonly SettingsTabEntry[] = [
  { id: "account", label: "Account", icon: "account" },
  { id: "general", label: "General", icon: "settings-gear" },
  { id: "terminal", label: "Terminal", icon: "terminal" },
  { id: "ai", label: "AI", icon: "sparkle" },
  { id: "agent", label: "Agent", icon: "robot" },
  { id: "plugins", label: "Plugins", icon: "extensions" },
  { id: "keychain", label: "Keychain", icon: "key" },
  { id: "logs", label: "Logs", icon: "output" },
];
