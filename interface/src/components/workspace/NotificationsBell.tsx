// The bell at the end of the tab bar: a dot while an update is waiting or failed, and a panel with the update's
// state and its install button.

import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { gateway } from "../../platform/gateway";
import type { UpdateStatus } from "../../types/api";

// Gap between the button and the panel (px).
const PANEL_GAP = 6;

function mockRowShown(): boolean {
  return import.meta.env.DEV || window.__TESMORO_BROWSER_MOCK__ === true;
}

export function NotificationsBell() {
  const [status, setStatus] = useState<UpdateStatus>("none");
  const [version, setVersion] = useState<string | null>(null);
  const [progress, setProgress] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [installing, setInstalling] = useState(false);
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState<{ top: number; right: number } | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const reportRef = useRef<(s: UpdateStatus, v?: string, p?: number) => void>(() => {});

  useEffect(() => {
    const report = (next: UpdateStatus, versionOrMessage?: string, pct?: number) => {
      setStatus(next);
      if (next === "error") {
        setError(versionOrMessage || "Update failed");
        setInstalling(false);
      } else {
        setError(null);
        if (versionOrMessage) setVersion(versionOrMessage);
      }
      if (typeof pct === "number") setProgress(pct);
    };
    reportRef.current = report;
    const off = gateway().app.onUpdateStatus(report);
    if (import.meta.env.DEV) window.__TESMORO_TRIGGER_UPDATE__ = (s: UpdateStatus) => report(s);
    return off;
  }, []);

  useLayoutEffect(() => {
    if (!open || !button.current) return;
    const r = button.current.getBoundingClientRect();
    setPlace({ top: r.bottom + PANEL_GAP, right: window.innerWidth - r.right });
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node;
      if (!panel.current?.contains(t) && !button.current?.contains(t)) setOpen(false);
    };
    document.addEventListener("mousedown", onDown, true);
    return () => document.removeEventListener("mousedown", onDown, true);
  }, [open]);

  const pending = status === "available" || status === "ready";
  const dot = pending || status === "error";
  // A development build sets the whole mock report itself; the substitute surface passes on the status only.
  const trigger = (s: UpdateStatus, v?: string, p?: number) => {
    if (import.meta.env.DEV) reportRef.current(s, v, p);
    else window.__TESMORO_TRIGGER_UPDATE__?.(s);
  };
  return (
    <>
      <button
        ref={button}
        type="button"
        className="workspace-tabs__bell"
        title="Notifications"
        aria-label="Notifications"
        onClick={() => setOpen((o) => !o)}
      >
        <i className="codicon codicon-bell" aria-hidden="true" />
        {dot && <span className="workspace-tabs__bell-dot" />}
      </button>
      {open &&
        place &&
        createPortal(
          <div ref={panel} className="notifications-panel" style={{ top: place.top, right: place.right }}>
            <div className="notifications-panel__title">Notifications</div>
            {status === "error" && (
              <div className="notifications-panel__row">
                <span className="notifications-panel__dot notifications-panel__dot--error" />
                <div>
                  <div className="notifications-panel__row-title">Update failed</div>
                  <div className="notifications-panel__row-text">{error}</div>
                </div>
              </div>
            )}
            {pending && (
              <div className="notifications-panel__row">
                <span className={`notifications-panel__dot notifications-panel__dot--${status === "ready" ? "ready" : "loading"}`} />
                <div className="notifications-panel__row-body">
                  <div className="notifications-panel__row-title">{`Version ${version ?? "..."} available`}</div>
                  {status === "available" && (
                    <div className="notifications-panel__progress">
                      <div style={{ width: `${progress}%` }} />
                    </div>
                  )}
                  <button
                    type="button"
                    className="btn btn-primary btn-sm"
                    disabled={status === "available" || installing}
                    onClick={() => {
                      setInstalling(true);
                      gateway().app.installUpdate();
                    }}
                  >
                    {installing ? "Installing..." : status === "ready" ? "Install now" : `Downloading ${Math.round(progress)}%`}
                  </button>
                </div>
              </div>
            )}
            {!pending && status !== "error" && <div className="notifications-panel__empty">No new notifications</div>}
            {mockRowShown() && (
              <div className="notifications-panel__mock">
                <span>Dev: mock update</span>
                <button type="button" onClick={() => trigger("available", "1.0.2", 45)}>Prog</button>
                <button type="button" onClick={() => trigger("ready", "1.0.2")}>Ready</button>
                <button type="button" onClick={() => trigger("none", undefined, 0)}>Clear</button>
              </div>
            )}
          </div>,
          document.body,
        )}
    </>
  );
}
