// The "plugins" tab: the installed plugins with their switch and removal, and installation from the file
// picker, a dropped file or a pasted path. The path text, the error and the drag flag are the pane's state.

import { useRef, type DragEvent } from "react";
import { isPluginPackageName } from "../../lib/plugins/pluginDrop";
import { cleanPluginPath } from "../../lib/plugins/pluginPath";
import { installPlugin, installPluginFromData, togglePlugin, uninstallPlugin } from "../../actions/plugins/installedPlugins";
import { usePluginStore } from "../../store/usePluginStore";
import type { PluginInstallResult } from "../../types/api";
import { SectionLabel, TextInput } from "./SectionLabel";

export const INSTALL_FAILED = "Could not install plugin";
export const WRONG_EXTENSION = "File must have .tmplugin extension";

export interface PluginsTabProps {
  path: string;
  onPathChange(text: string): void;
  installError: string | null;
  onInstallError(text: string | null): void;
  dragOver: boolean;
  onDragOver(over: boolean): void;
}

const failureOf = (result: PluginInstallResult | undefined) => (result?.success ? null : result?.error || INSTALL_FAILED);

export function PluginsTab(props: PluginsTabProps) {
  const { path, installError, dragOver } = props;
  const plugins = usePluginStore((s) => s.plugins);
  const picker = useRef<HTMLInputElement>(null);

  const installFromPath = async () => {
    const cleaned = cleanPluginPath(path);
    if (!cleaned) return;
    props.onInstallError(null);
    try {
      const failure = failureOf(await installPlugin(cleaned));
      if (failure) props.onInstallError(failure);
      else props.onPathChange("");
    } catch (e) {
      props.onInstallError(e instanceof Error ? e.message : String(e));
    }
  };

  const installFile = async (file: File | undefined) => {
    if (!file) return;
    props.onInstallError(null);
    if (!isPluginPackageName(file.name)) {
      props.onInstallError(WRONG_EXTENSION);
      return;
    }
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      const failure = failureOf(await installPluginFromData(bytes, file.name));
      if (failure) props.onInstallError(failure);
    } catch (e) {
      props.onInstallError(e instanceof Error ? e.message : String(e));
    }
  };

  // The tab takes the drop itself, so the window's own plugin drop does not install the file a second time.
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    e.stopPropagation();
    props.onDragOver(false);
    void installFile(e.dataTransfer.files[0]);
  };
  const onDragLeave = (e: DragEvent) => {
    if (!e.currentTarget.contains(e.relatedTarget as Node | null)) props.onDragOver(false);
  };

  return (
    <section
      className="settings-v2__section settings-v2__plugins"
      onDragOver={(e) => {
        e.preventDefault();
        if (!dragOver) props.onDragOver(true);
      }}
      onDragLeave={onDragLeave}
      onDrop={onDrop}
    >
      {dragOver && (
        <div className="settings-v2__drop-overlay">
          <div className="settings-v2__drop-badge">Drop .tmplugin to install</div>
        </div>
      )}
      <div className="settings-v2__header-row">
        <SectionLabel>Installed Plugins</SectionLabel>
        <button type="button" className="btn btn-primary btn-sm" onClick={() => picker.current?.click()}>
          <i className="codicon codicon-add" aria-hidden="true" />
          Install plugin
        </button>
        <input
          ref={picker}
          type="file"
          accept=".tmplugin"
          hidden
          data-testid="plugin-file-picker"
          onChange={(e) => {
            const file = e.target.files?.[0];
            e.target.value = "";
            void installFile(file);
          }}
        />
      </div>
      <div className="settings-v2__card settings-v2__card--column">
        <div className="settings-v2__card-subtitle">
          If the file picker did not work, paste the full path to a .tmplugin file or to an extracted plugin folder here.
        </div>
        <div className="settings-v2__inline">
          <TextInput
            label="Plugin path"
            placeholder="/home/you/Downloads/warn-long-files.tmplugin"
            value={path}
            onChange={props.onPathChange}
            onEnter={() => {
              if (path.trim()) void installFromPath();
            }}
          />
          <button type="button" className="btn btn-ghost btn-sm" disabled={!path.trim()} onClick={() => void installFromPath()}>
            Install from path
          </button>
        </div>
      </div>
      {installError && (
        <div className="settings-v2__card settings-v2__card--error" role="alert">
          {installError}
        </div>
      )}
      {plugins.length === 0 ? (
        <div className="settings-v2__card settings-v2__card--dashed">
          No plugins installed. Use the Install plugin button above, drag and drop a .tmplugin file here, or paste a path below.
        </div>
      ) : (
        plugins.map((p) => (
          <div key={p.manifest.id} className="settings-v2__card" aria-label={`Plugin ${p.manifest.name ?? p.manifest.id}`}>
            <div className="settings-v2__card-text">
              <div className="settings-v2__card-title">
                {p.manifest.name ?? p.manifest.id} <span className="settings-v2__muted">v{p.manifest.version}</span>
              </div>
              {p.manifest.description && <div className="settings-v2__card-subtitle">{p.manifest.description}</div>}
            </div>
            <div className="settings-v2__card-controls">
              <button
                type="button"
                className={`btn btn-sm ${p.enabled ? "btn-success" : "btn-ghost"}`}
                onClick={() => void togglePlugin(p.manifest.id, !p.enabled)}
              >
                {p.enabled ? "Enabled" : "Disabled"}
              </button>
              <button type="button" className="btn btn-danger btn-sm" onClick={() => void uninstallPlugin(p.manifest.id)}>
                Uninstall
              </button>
            </div>
          </div>
        ))
      )}
    </section>
  );
}
