// Plugins as the interface sees them, and the data plugins hand to the API to be drawn in the program's style.

export interface PluginManifest {
  id: string;
  name: string;
  version: string;
  main: string;
  description?: string;
  hooks?: string[];
}

export interface InstalledPluginInfo {
  manifest: PluginManifest;
  enabled: boolean;
  installedAt: string;
  dir: string;
}

export type PluginActionBadgeTone = "critical" | "high" | "medium" | "info";

export type PluginActionIcon =
  | "cpu"
  | "memory"
  | "disk"
  | "activity"
  | "gauge"
  | "clock"
  | "list"
  | "shield"
  | "key"
  | "file"
  | "alert"
  | "database"
  | "check"
  | "bolt"
  | "pencil"
  | "checklist";

export interface PluginCopy {
  label: string;
  text: string;
}

export interface PluginDiffModalRow {
  left?: string;
  right?: string;
  kind: "only-left" | "only-right" | "shared";
}

export interface PluginDiffModal {
  type: "diff";
  titleLeft: string;
  titleRight: string;
  rows: PluginDiffModalRow[];
}

export interface PluginActionPanelGroup {
  label: string;
  items: string[];
}

export interface PluginActionPanelTile {
  id: string;
  label: string;
  value: string;
  caption?: string;
  icon?: PluginActionIcon;
  progress?: number;
  tone?: PluginActionBadgeTone;
  copy?: PluginCopy;
  modal?: PluginDiffModal;
  wide?: boolean;
}

export interface PluginActionPanelItem {
  id: string;
  title: string;
  subtitle?: string;
  detail?: string;
  badge?: { text: string; tone?: PluginActionBadgeTone };
  progress?: number;
  copy?: PluginCopy;
  dismissible?: boolean;
}

export interface PluginActionPanelData {
  panelId: string;
  title: string;
  subtitle?: string;
  groups?: PluginActionPanelGroup[];
  tiles?: PluginActionPanelTile[];
  items?: PluginActionPanelItem[];
  copy?: PluginCopy;
  emptyText?: string;
  refreshable?: boolean;
  icon?: PluginActionIcon;
}

export interface PluginSidebarWidgetItem {
  id: string;
  text: string;
  done?: boolean;
  meta?: string;
}

export interface PluginSidebarWidgetData {
  pluginId: string;
  title: string;
  icon?: PluginActionIcon;
  accentColor?: string;
  items: PluginSidebarWidgetItem[];
  inputPlaceholder?: string;
  emptyText?: string;
}

export type PluginNoticeType = "info" | "warn" | "error";

/** The object handed to plugin code. */
export interface PluginAPI {
  on(event: string, handler: (...args: unknown[]) => unknown): void;
  ssh: { exec(hostId: string, command: string): Promise<string> };
  notify: { info(message: string): void; warn(message: string): void; error(message: string): void };
  ui: {
    showPanel(data: PluginActionPanelData): void;
    registerSidebarWidget(data: PluginSidebarWidgetData): void;
  };
}
