// The pane's title in its header; a double-click or Enter renames the pane, a blank name brings the
// automatic title back.

import { useEffect, useRef, useState } from "react";
import { useAppStore } from "../../store/useAppStore";

export interface PaneTitleEditorProps {
  paneId: string;
  displayTitle: string;
  sessionTitle: string | null | undefined;
  hostname?: string;
  username?: string;
}

export function PaneTitleEditor({ paneId, displayTitle, sessionTitle, hostname, username }: PaneTitleEditorProps) {
  const [draft, setDraft] = useState<string | null>(null);
  const cancelled = useRef(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (draft !== null) input.current?.focus();
  }, [draft !== null]); // eslint-disable-line react-hooks/exhaustive-deps

  const start = () => {
    cancelled.current = false;
    setDraft((sessionTitle ?? "").trim() || displayTitle);
  };
  const commit = () => {
    if (draft === null) return;
    if (!cancelled.current) useAppStore.getState().setPane(paneId, { sessionTitle: draft.trim() || null });
    setDraft(null);
  };

  if (draft !== null) {
    return (
      <input
        ref={input}
        className="pane-chrome__title-input"
        aria-label="Session name"
        autoComplete="off"
        spellCheck={false}
        value={draft}
        onChange={(e) => setDraft(e.target.value)}
        onClick={(e) => e.stopPropagation()}
        onMouseDown={(e) => e.stopPropagation()}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            e.currentTarget.blur();
          } else if (e.key === "Escape") {
            e.preventDefault();
            cancelled.current = true;
            setDraft(null);
          }
        }}
      />
    );
  }
  const who = username && hostname ? ` · ${username}@${hostname}` : "";
  return (
    <span
      className="pane-chrome__title pane-chrome__title--editable"
      role="button"
      tabIndex={0}
      title={`${displayTitle}${who} — double-click to rename`}
      aria-label={`Session: ${displayTitle} — double-click or press Enter to rename`}
      onDoubleClick={(e) => {
        e.stopPropagation();
        start();
      }}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          start();
        }
      }}
    >
      {displayTitle}
    </span>
  );
}
