// The header's Terminal / SFTP segment: a click switches the pane on the same connection, a right-click opens
// a new tab of that kind on the same host.

import "./paneModeSegment.css";
import { openKindInNewTab, switchPaneKind, type SwitchableKind } from "../../services/workspace/paneKind";

const MODES: { kind: SwitchableKind; label: string }[] = [
  { kind: "terminal", label: "Terminal" },
  { kind: "sftp", label: "SFTP" },
];

export function PaneModeSegment({ paneId, kind }: { paneId: string; kind: string }) {
  return (
    <div className="pane-chrome__segment" role="group" aria-label="Pane mode">
      {MODES.map((mode) => {
        const active = mode.kind === kind;
        return (
          <button
            key={mode.kind}
            type="button"
            className={`pane-chrome__seg${active ? " active" : ""}`}
            title={mode.label}
            aria-label={mode.label}
            aria-pressed={active}
            onClick={() => void switchPaneKind(paneId, mode.kind)}
            onContextMenu={(e) => {
              e.preventDefault();
              openKindInNewTab(paneId, mode.kind);
            }}
          >
            {mode.label}
          </button>
        );
      })}
    </div>
  );
}
