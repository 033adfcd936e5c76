// The last-resort error screen: a render failure anywhere below replaces the whole interface with a card that
// names the error and lets the user copy it. It stays until the window is reloaded.

import { useEffect, useRef, useState, type ErrorInfo, type ReactNode } from "react";
import { ErrorBoundary, type FallbackProps } from "react-error-boundary";

export const UNKNOWN_ERROR_TEXT = "Unknown renderer error";

// How long the copy button reads "Copied", in ms.
const COPIED_LABEL_MS = 1500;

export function errorText(error: unknown): string {
  if (error instanceof Error && error.message.trim() !== "") return error.message.trim();
  if (typeof error === "string" && error.trim() !== "") return error.trim();
  return UNKNOWN_ERROR_TEXT;
}

export function errorReport(error: unknown): string {
  const stack = error instanceof Error ? error.stack : undefined;
  const head = `message: ${errorText(error)}`;
  return stack ? `${head}\n\nstack:\n${stack}` : head;
}

function ErrorScreen({ error }: FallbackProps) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);

  const copy = async () => {
    try {
      await window.api!.clipboard.writeText(errorReport(error));
    } catch {
      return;
    }
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_LABEL_MS);
  };

  return (
    <div className="empty-workspace app-error-screen" role="alert">
      <div className="empty-workspace__card">
        <svg className="empty-workspace__icon" width="64" height="64" viewBox="0 0 24 24" fill="none" aria-hidden="true">
          <path d="M12 3.5 2.5 20h19L12 3.5Z" stroke="currentColor" strokeWidth="1.4" strokeLinejoin="round" />
          <path d="M12 10v4.5" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" />
          <circle cx="12" cy="17.2" r="0.9" fill="currentColor" />
        </svg>
        <div className="empty-workspace__title">Something broke</div>
        <div className="empty-workspace__hint">{errorText(error)}</div>
        <div className="empty-workspace__actions">
          <button type="button" className="btn btn-ghost" onClick={() => void copy()}>
            <svg width="14" height="14" viewBox="0 0 16 16" fill="none" aria-hidden="true">
              <rect x="5.5" y="5.5" width="8" height="8" rx="1.5" stroke="currentColor" />
              <path d="M10.5 3.5v-.5A1.5 1.5 0 0 0 9 1.5H4A1.5 1.5 0 0 0 2.5 3v5A1.5 1.5 0 0 0 4 9.5h.5" stroke="currentColor" />
            </svg>
            {copied ? "Copied" : "Copy Error"}
          </button>
        </div>
      </div>
    </div>
  );
}

function reportRenderFailure(error: unknown, info: ErrorInfo) {
  console.error("App render failure", error, info.componentStack);
  const stack = error instanceof Error ? error.stack : undefined;
  window.api?.log.error(
    "App render failure",
    JSON.stringify({ message: errorText(error), stack, componentStack: info.componentStack }),
  );
}

export function AppErrorBoundary({ children }: { children: ReactNode }) {
  return (
    <ErrorBoundary FallbackComponent={ErrorScreen} onError={reportRenderFailure}>
      {children}
    </ErrorBoundary>
  );
}

export default AppErrorBoundary;
