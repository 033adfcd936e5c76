// Reads a controller's view and redraws on its changes, with the subscription (and the controller's start, when
// given) set up in the commit, before the first paint. useSyncExternalStore alone subscribes after the paint: a
// change made in between (text typed into a controlled field the moment it shows, on a busy machine) was not
// drawn, so React put the field back to its drawn value.

import { useLayoutEffect, useReducer, useSyncExternalStore } from "react";

export interface ViewSource<V> {
  subscribe(listener: () => void): () => void;
  view(): V;
}

// `start` runs once per source, after the subscription; what it returns runs when the source changes or the
// component unmounts, after the subscription ends.
export function useControllerView<V>(source: ViewSource<V>, start?: () => (() => void) | void): V {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useLayoutEffect(() => {
    const unsubscribe = source.subscribe(redraw);
    const stop = start?.();
    return () => {
      unsubscribe();
      stop?.();
    };
    // The source decides: a new start function each render must not restart it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [source]);
  return useSyncExternalStore(
    (listener) => source.subscribe(listener),
    () => source.view(),
  );
}
