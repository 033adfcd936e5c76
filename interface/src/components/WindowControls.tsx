// The caption buttons of the frameless window. They act on the press of the primary button, and the group
// swallows presses and clicks so they never reach the window-drag handler.

import type { MouseEvent as ReactMouseEvent, ReactNode } from "react";
import { isMacUserAgent } from "../lib/platformInfo";

type WindowAction = "minimize" | "toggleMaximize" | "close";

// Chosen once: the look never changes while the page lives.
const MAC_LOOK = typeof navigator !== "undefined" && isMacUserAgent(navigator.userAgent);

function runAction(action: WindowAction) {
  const win = window.api?.window;
  if (!win) return;
  void win[action]().catch(() => {});
}

function swallow(event: ReactMouseEvent) {
  event.preventDefault();
  event.stopPropagation();
}

interface ButtonSpec {
  action: WindowAction;
  label: string;
  modifier: string;
  glyph: ReactNode;
}

const WINDOWS_BUTTONS: ButtonSpec[] = [
  {
    action: "minimize",
    label: "Minimize",
    modifier: "minimize",
    glyph: <line x1="2" y1="6" x2="10" y2="6" strokeLinecap="round" />,
  },
  {
    action: "toggleMaximize",
    label: "Maximize",
    modifier: "maximize",
    glyph: <rect x="2.5" y="2.5" width="7" height="7" rx="0.5" />,
  },
  {
    action: "close",
    label: "Close",
    modifier: "close",
    glyph: (
      <>
        <line x1="2.5" y1="2.5" x2="9.5" y2="9.5" />
        <line x1="9.5" y1="2.5" x2="2.5" y2="9.5" />
      </>
    ),
  },
];

const MAC_BUTTONS: ButtonSpec[] = [
  {
    action: "close",
    label: "Close window",
    modifier: "close",
    glyph: (
      <>
        <line x1="3.2" y1="3.2" x2="8.8" y2="8.8" />
        <line x1="8.8" y1="3.2" x2="3.2" y2="8.8" />
      </>
    ),
  },
  {
    action: "minimize",
    label: "Minimize window",
    modifier: "minimize",
    glyph: <line x1="3" y1="6" x2="9" y2="6" />,
  },
  {
    action: "toggleMaximize",
    label: "Toggle maximize window",
    modifier: "maximize",
    glyph: (
      <>
        <path d="M3.5 7.5V3.5H7.5" />
        <path d="M8.5 4.5V8.5H4.5" />
      </>
    ),
  },
];

export function WindowControls() {
  const buttons = MAC_LOOK ? MAC_BUTTONS : WINDOWS_BUTTONS;
  const setClass = MAC_LOOK ? "window-controls--mac" : "window-controls--windows";
  return (
    <div
      className={`window-controls ${setClass}`}
      role="group"
      aria-label="Window controls"
      onMouseDown={swallow}
      onClick={swallow}
    >
      {buttons.map((button) => (
        <button
          key={button.action}
          type="button"
          className={`window-control window-control--${button.modifier}`}
          aria-label={button.label}
          onMouseDown={(event) => {
            if (event.button !== 0) return;
            swallow(event);
            runAction(button.action);
          }}
        >
          <svg className="window-control__icon" viewBox="0 0 12 12" fill="none" aria-hidden="true">
            {button.glyph}
          </svg>
        </button>
      ))}
    </div>
  );
}
