// A dialog that fades out before it goes: Escape, a press on its backdrop or close() start the fade, and
// onClose follows once it has played.

import { useEffect, useState, type MouseEvent } from "react";

const CLOSING_MS = 160;

export function useClosingDialog(onClose: () => void, active = true) {
  const [closing, setClosing] = useState(false);
  useEffect(() => {
    if (!closing) return;
    const timer = setTimeout(onClose, CLOSING_MS);
    return () => clearTimeout(timer);
  }, [closing, onClose]);
  useEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setClosing(true);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [active]);
  return {
    close: () => setClosing(true),
    reopen: () => setClosing(false),
    overlayProps: {
      className: `modal-overlay${closing ? " modal-overlay--closing" : ""}`,
      onMouseDown: (e: MouseEvent) => {
        if (e.target === e.currentTarget) setClosing(true);
      },
    },
  };
}
