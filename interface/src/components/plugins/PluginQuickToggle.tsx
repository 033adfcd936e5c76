// The plugin switchboard: Ctrl/Cmd+P opens it over everything (a focused terminal included), the focus stays
// inside while it is open and returns to where it was when it closes.

import { useCallback, useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { BUS_PLUGIN_RESCAN, pluginEvents } from "../../lib/plugins/eventBus";
import { togglePlugin } from "../../actions/plugins/installedPlugins";
import { usePluginStore } from "../../store/usePluginStore";
import { isSwitchboardShortcut } from "./shortcutKeys";
import "./plugins.css";

const FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]), [tabindex]:not([tabindex="-1"])';

export function PluginQuickToggle() {
  const [open, setOpen] = useState(false);
  const plugins = usePluginStore((s) => s.plugins);
  const dialogRef = useRef<HTMLDivElement>(null);
  const returnFocus = useRef<HTMLElement | null>(null);

  const close = useCallback(() => setOpen(false), []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isSwitchboardShortcut(e)) return;
      // Taken before the terminal, the editor and the page's print command see it.
      e.preventDefault();
      e.stopPropagation();
      setOpen((was) => {
        if (!was) returnFocus.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
        return !was;
      });
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  useEffect(() => {
    if (open) {
      dialogRef.current?.focus();
      return;
    }
    const target = returnFocus.current;
    returnFocus.current = null;
    target?.focus();
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      const dialog = dialogRef.current;
      if (!dialog) return;
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        close();
        return;
      }
      if (e.key !== "Tab") return;
      e.preventDefault();
      e.stopPropagation();
      const items = [...dialog.querySelectorAll<HTMLElement>(FOCUSABLE)];
      if (items.length === 0) {
        dialog.focus();
        return;
      }
      const at = items.indexOf(document.activeElement as HTMLElement);
      const next = e.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : at < 0 || at === items.length - 1 ? 0 : at + 1;
      items[next].focus();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [open, close]);

  if (!open) return null;
  const enabled = plugins.filter((p) => p.enabled).length;
  const flip = async (id: string, on: boolean) => {
    try {
      await togglePlugin(id, on);
    } catch (error) {
      console.error("[plugin toggle]", id, error);
      return;
    }
    if (on) pluginEvents.emit(BUS_PLUGIN_RESCAN);
  };

  return createPortal(
    <div
      className="plugin-switchboard-overlay"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) close();
      }}
    >
      <div className="plugin-switchboard" role="dialog" aria-modal="true" aria-label="Plugin switchboard" tabIndex={-1} ref={dialogRef}>
        <div className="plugin-switchboard__head">
          <span className="plugin-switchboard__title">Plugins</span>
          <span className="plugin-switchboard__count">
            {plugins.length === 0 ? "none installed" : `${enabled}/${plugins.length} active`}
          </span>
        </div>
        <div className="plugin-switchboard__list">
          {plugins.length === 0 ? (
            <div className="plugin-switchboard__empty">No plugins installed. Drag a .tmplugin file onto the window to add one.</div>
          ) : (
            plugins.map((p) => (
              <div key={p.manifest.id} className="plugin-switchboard__row">
                <div className="plugin-switchboard__text">
                  <div className="plugin-switchboard__name">{p.manifest.name}</div>
                  {p.manifest.description && <div className="plugin-switchboard__description">{p.manifest.description}</div>}
                </div>
                <button
                  type="button"
                  role="switch"
                  aria-checked={p.enabled}
                  aria-label={`${p.enabled ? "Disable" : "Enable"} ${p.manifest.name}`}
                  className={`plugin-switch${p.enabled ? " is-on" : ""}`}
                  onClick={() => void flip(p.manifest.id, !p.enabled)}
                >
                  <span className="plugin-switch__knob" />
                </button>
              </div>
            ))
          )}
        </div>
        <div className="plugin-switchboard__foot">
          <kbd>Ctrl/Cmd+Shift+L</kbd> hide panels · <kbd>Esc</kbd> close
        </div>
      </div>
    </div>,
    document.body,
  );
}
