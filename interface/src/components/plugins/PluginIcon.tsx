// The glyph of a plugin icon name; names the context does not draw become a neutral dot.

import type { PluginActionIcon } from "../../types/plugins";

const CODICONS: Record<PluginActionIcon, string> = {
  cpu: "chip",
  memory: "server-process",
  disk: "save",
  activity: "pulse",
  gauge: "dashboard",
  clock: "clock",
  list: "list-unordered",
  shield: "shield",
  key: "key",
  file: "file",
  alert: "warning",
  database: "database",
  check: "check",
  bolt: "zap",
  pencil: "edit",
  checklist: "checklist",
};

export function PluginIcon({ icon, className }: { icon: PluginActionIcon | null; className?: string }) {
  if (!icon) return <span className={`plugin-icon plugin-icon--dot ${className ?? ""}`} aria-hidden="true" />;
  return <span className={`plugin-icon codicon codicon-${CODICONS[icon]} ${className ?? ""}`} aria-hidden="true" data-icon={icon} />;
}
