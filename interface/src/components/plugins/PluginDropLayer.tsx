// Plugin packages dropped anywhere on the window install: the overlay shows while an outside file drag is
// over the window, and a drop installs every ".tmplugin" file of it. A browser hands over the files
// themselves, whose bytes install; the desktop host's view hands over none, and its host gives their paths.

import { useEffect, useState } from "react";
import { baseName, isInternalDrag, isPluginPackageName, PLUGIN_DROP_TEXT, PluginDragTracker } from "../../lib/plugins/pluginDrop";
import { desktopHostPresent, droppedLocalPaths } from "../../services/desktopDrop";
import { installDroppedPackages, type DroppedPackage } from "../../actions/plugins/dropInstall";
import { installPlugin, installPluginFromData } from "../../actions/plugins/installedPlugins";

const typesOf = (event: DragEvent): string[] => Array.from(event.dataTransfer?.types ?? []);

// Read while the drop event lasts: a DataTransfer empties once its handler returns.
function droppedFiles(event: DragEvent): File[] {
  return Array.from(event.dataTransfer?.files ?? []);
}

function packagesOfFiles(files: File[]): DroppedPackage[] {
  return files
    .filter((file) => isPluginPackageName(file.name))
    .map((file) => ({
      name: file.name,
      install: async () => installPluginFromData(new Uint8Array(await file.arrayBuffer()), file.name),
    }));
}

function packagesOfPaths(paths: string[]): DroppedPackage[] {
  return paths
    .filter((path) => isPluginPackageName(baseName(path)))
    .map((path) => ({ name: baseName(path), install: () => installPlugin(path) }));
}

export function PluginDropLayer() {
  const [visible, setVisible] = useState(false);

  useEffect(() => {
    const tracker = new PluginDragTracker();
    const hostCanTell = desktopHostPresent();
    const onEnter = (event: DragEvent) => {
      event.preventDefault();
      const entered = tracker.enter(typesOf(event), hostCanTell);
      setVisible(entered.visible);
      const token = entered.askHost;
      if (token !== null)
        void droppedLocalPaths().then((paths) => setVisible(tracker.hostAnswered(token, paths.length > 0)));
    };
    const onLeave = (event: DragEvent) => setVisible(tracker.leave(typesOf(event)));
    const onOver = (event: DragEvent) => {
      // The interface's own drags are left to their drop targets: cancelling here would let a pane or a tab
      // be dropped anywhere, and "copy" would clash with the "move" they allow.
      if (isInternalDrag(typesOf(event))) return;
      event.preventDefault();
      if (event.dataTransfer) event.dataTransfer.dropEffect = "copy";
    };
    const onDropSeen = (event: DragEvent) => {
      event.preventDefault();
      tracker.drop();
      setVisible(false);
    };
    // Installs only from a drop no panel took: a package dropped on the file panel is an upload there.
    const onDrop = (event: DragEvent) => {
      if (isInternalDrag(typesOf(event))) return;
      const files = droppedFiles(event);
      void (async () => {
        const packages = files.length ? packagesOfFiles(files) : packagesOfPaths(await droppedLocalPaths());
        if (packages.length) await installDroppedPackages(packages);
      })();
    };
    const listeners: [string, (event: DragEvent) => void][] = [
      ["dragenter", onEnter],
      ["dragleave", onLeave],
      ["dragover", onOver],
      ["drop", onDropSeen],
    ];
    // Capturing: the document hears every drag event before a panel's drop target can stop it (a folder row
    // of the file panel does), so the count never misses a leave or a drop and the overlay always goes, and the panels' own drop effects
    // are set after this one's and win.
    for (const [name, fn] of listeners) document.addEventListener(name, fn as EventListener, true);
    document.addEventListener("drop", onDrop);
    return () => {
      for (const [name, fn] of listeners) document.removeEventListener(name, fn as EventListener, true);
      document.removeEventListener("drop", onDrop);
    };
  }, []);

  if (!visible) return null;
  return (
    <div className="plugin-drop-overlay" aria-hidden="true">
      <div className="plugin-drop-overlay__badge">{PLUGIN_DROP_TEXT}</div>
    </div>
  );
}
