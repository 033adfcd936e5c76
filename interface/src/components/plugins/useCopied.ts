// A copy button's "Copied" state: the text goes to the clipboard and the button shows the mark for a while.
// Clipboard failures are not reported.

import { useCallback, useEffect, useRef, useState } from "react";

export function useCopied(durationMs: number): [boolean, (text: string) => void] {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const copy = useCallback(
    (text: string) => {
      const clipboard = window.api?.clipboard ?? navigator.clipboard;
      void Promise.resolve()
        .then(async () => {
          await clipboard?.writeText(text);
        })
        .catch(() => undefined);
      setCopied(true);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), durationMs);
    },
    [durationMs],
  );
  return [copied, copy];
}
