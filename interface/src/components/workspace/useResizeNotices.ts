// Window resize notices after a layout change, at once and while the layout settles, so terminals refit
// once the sizes are final. A newer change cancels the notices still pending from the previous one.

import { useEffect } from "react";

export const RESIZE_NOTICE_DELAYS_MS = [120, 260, 520, 900];

export function useResizeNotices(...deps: unknown[]): void {
  useEffect(() => {
    const notify = () => window.dispatchEvent(new Event("resize"));
    notify();
    const timers = RESIZE_NOTICE_DELAYS_MS.map((ms) => setTimeout(notify, ms));
    return () => timers.forEach(clearTimeout);
  }, deps); // eslint-disable-line react-hooks/exhaustive-deps
}
