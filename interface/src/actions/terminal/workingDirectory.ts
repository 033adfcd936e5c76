// A terminal pane's working directory as the shell reported it: kept on the pane (later panes and a switch to
// SFTP open there) and announced to plugins for panes on a host.

import { BUS_TERMINAL_DIRECTORY_CHANGED, pluginEvents } from "../../lib/plugins/eventBus";
import { useAppStore } from "../../store/useAppStore";

export function setTerminalDirectory(paneId: string, sessionId: string, path: string): void {
  const store = useAppStore.getState();
  store.setPane(paneId, { workspacePath: path });
  const hostId = store.panes[paneId]?.hostId;
  if (hostId) pluginEvents.emit(BUS_TERMINAL_DIRECTORY_CHANGED, { hostId, sessionId, path });
}
