// A browser pane: the toolbar with the URL field, and the page either in a native child view laid over the
// viewport (native mode: inside the host, on every system but Linux) or in a frame (frame mode). Inside the
// host the frame is loaded only after the framing check: a site that refuses frames gets a notice with a way
// out to the system browser instead of a blank frame.

import { useEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { browserUrlHost, paneBrowserUrl, skipsFramingProbe } from "../../lib/browser/browserSettings";
import { canFrame, childViews, inNativeHost, onNavigated, openInSystemBrowser } from "../../platform/browser";
import { browserLabel, browserPage } from "../../actions/browser/browserPages";
import { useAppStore } from "../../store/useAppStore";
import { useCollabStore } from "../../store/useCollabStore";
import { broadcastBrowserUrlForPane } from "../../actions/collab/collabClient";
import { useNativeView } from "./useNativeView";
import "./browser.css";

export function isLinuxUserAgent(userAgent: string): boolean {
  return /linux/i.test(userAgent) && !/android/i.test(userAgent);
}

export interface BrowserPanelProps {
  paneId: string;
}

export function BrowserPanel({ paneId }: BrowserPanelProps) {
  const inShell = useMemo(() => inNativeHost(), []);
  const native = useMemo(() => inShell && !isLinuxUserAgent(navigator.userAgent), [inShell]);
  const label = browserLabel(paneId);
  const storedUrl = useAppStore((s) => s.panes[paneId]?.browserUrl ?? null);
  const draggingOther = useAppStore((s) => s.draggingPaneId !== null && s.draggingPaneId !== paneId);

  const [urlInput, setUrlInput] = useState(() => paneBrowserUrl(storedUrl));
  const [currentUrl, setCurrentUrl] = useState(() => paneBrowserUrl(storedUrl));
  const [isLoading, setLoading] = useState(inShell);
  const [hasNavigated, setHasNavigated] = useState(() => native && browserPage(paneId).hasNavigated);
  const [frameSrc, setFrameSrc] = useState("");
  const [blocked, setBlocked] = useState(false);
  const [reloads, setReloads] = useState(0);
  const viewport = useRef<HTMLDivElement>(null);

  // The pane's stored URL is the start, and any change of it (from the store, a guest) is adopted.
  useEffect(() => {
    const url = paneBrowserUrl(storedUrl);
    setUrlInput(url);
    setCurrentUrl(url);
  }, [storedUrl]);

  // Collaboration: every address this pane shows goes to the session's guests (again when a share starts),
  // and an address a writing guest chose is taken up.
  const hosting = useCollabStore((s) => s.session?.role === "host");
  const mirrored = useCollabStore((s) => s.browserUrlByStream[paneId]);
  useEffect(() => {
    if (hosting) broadcastBrowserUrlForPane(paneId, currentUrl);
  }, [hosting, paneId, currentUrl]);
  const shownUrl = useRef(currentUrl);
  shownUrl.current = currentUrl;
  useEffect(() => {
    if (!mirrored || mirrored === shownUrl.current) return;
    setUrlInput(mirrored);
    setCurrentUrl(mirrored);
    useAppStore.getState().setPane(paneId, { browserUrl: mirrored });
  }, [paneId, mirrored]);

  useNativeView({ enabled: native, paneId, label, startUrl: currentUrl, viewport });

  useEffect(() => {
    if (!native) return;
    const page = browserPage(paneId);
    if (currentUrl === page.settledUrl) return;
    page.settledUrl = currentUrl;
    setLoading(true);
    childViews.navigate(label, currentUrl);
  }, [native, paneId, label, currentUrl]);

  useEffect(() => {
    if (!native) return;
    return onNavigated(({ label: from, url }) => {
      if (from !== label) return;
      const page = browserPage(paneId);
      page.settledUrl = url;
      page.hasNavigated = true;
      setUrlInput(url);
      setCurrentUrl(url);
      setLoading(false);
      setHasNavigated(true);
      useAppStore.getState().setPane(paneId, { browserUrl: url });
    });
  }, [native, paneId, label]);

  // Frame mode: inside the host every URL and every reload is probed first; a late answer is dropped.
  useEffect(() => {
    if (native) return;
    setBlocked(false);
    if (!inShell || skipsFramingProbe(currentUrl)) {
      setFrameSrc(currentUrl);
      return;
    }
    let stale = false;
    setLoading(true);
    setFrameSrc("");
    canFrame(currentUrl).then(
      (allowed) => {
        if (stale) return;
        if (allowed) {
          setFrameSrc(currentUrl);
        } else {
          setBlocked(true);
          setLoading(false);
        }
      },
      () => {
        if (!stale) setFrameSrc(currentUrl);
      },
    );
    return () => {
      stale = true;
    };
  }, [native, inShell, currentUrl, reloads]);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const url = paneBrowserUrl(urlInput);
    setUrlInput(url);
    setCurrentUrl(url);
    useAppStore.getState().setPane(paneId, { browserUrl: url });
  };

  const reloadFrame = () => {
    setLoading(true);
    setReloads((n) => n + 1);
  };

  return (
    <div className="browser-panel">
      <form className="browser-panel__toolbar" onSubmit={submit}>
        {native && (
          <>
            <button type="button" className="browser-panel__button" aria-label="Back" title="Back" disabled={!hasNavigated} onClick={() => childViews.back(label)}>
              <i className="codicon codicon-arrow-left" aria-hidden="true" />
            </button>
            <button type="button" className="browser-panel__button" aria-label="Forward" title="Forward" onClick={() => childViews.forward(label)}>
              <i className="codicon codicon-arrow-right" aria-hidden="true" />
            </button>
            {isLoading ? (
              <button type="button" className="browser-panel__button" aria-label="Stop" title="Stop" onClick={() => { childViews.stop(label); setLoading(false); }}>
                <i className="codicon codicon-close" aria-hidden="true" />
              </button>
            ) : (
              <button type="button" className="browser-panel__button" aria-label="Reload" title="Reload" onClick={() => { childViews.reload(label); setLoading(true); }}>
                <i className="codicon codicon-refresh" aria-hidden="true" />
              </button>
            )}
          </>
        )}
        {!native && inShell && (
          <>
            <button type="button" className="browser-panel__button" aria-label="Reload" title="Reload" onClick={reloadFrame}>
              <i className="codicon codicon-refresh" aria-hidden="true" />
            </button>
            <button type="button" className="browser-panel__button" aria-label="Open in system browser" title="Open in system browser" onClick={() => openInSystemBrowser(currentUrl)}>
              <i className="codicon codicon-link-external" aria-hidden="true" />
            </button>
          </>
        )}
        <input
          className="browser-panel__url"
          aria-label="Browser URL"
          placeholder="https://example.com"
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          spellCheck={false}
          value={urlInput}
          onChange={(e) => setUrlInput(e.target.value)}
          onFocus={(e) => e.currentTarget.select()}
        />
        <button type="submit" className="btn btn-primary btn-sm browser-panel__go">Go</button>
      </form>
      {inShell && isLoading && <div className="browser-panel__progress" role="progressbar" aria-label="Loading" />}
      <div className="browser-panel__viewport" ref={viewport}>
        {native && draggingOther && <div className="browser-panel__shield" />}
        {!native && blocked && (
          <div className="browser-panel__notice" role="alert">
            <h3 className="browser-panel__notice-title">This site can't be embedded</h3>
            <p className="browser-panel__notice-text">
              {browserUrlHost(currentUrl)} blocks display inside other apps (X-Frame-Options / CSP). Open it in your system browser to view it.
            </p>
            <button type="button" className="btn btn-primary" onClick={() => openInSystemBrowser(currentUrl)}>
              Open in browser
            </button>
          </div>
        )}
        {!native && !blocked && frameSrc && (
          <iframe
            key={reloads}
            className="browser-panel__frame"
            title="Integrated browser"
            referrerPolicy="no-referrer"
            allow="clipboard-read; clipboard-write; fullscreen; autoplay"
            src={frameSrc}
            onLoad={() => setLoading(false)}
            style={draggingOther ? { pointerEvents: "none" } : undefined}
          />
        )}
      </div>
    </div>
  );
}

export default BrowserPanel;
