// Plugin reloads run one after another: each waits for the one before it, and one that a newer request has
// superseded stops before running any plugin code, so overlapping refreshes never run a plugin twice.

export interface ReloadTicket {
  /** True once a newer reload was requested; the holder then stops before its next plugin. */
  superseded(): boolean;
}

export type ReloadQueue = (work: (ticket: ReloadTicket) => Promise<void>) => Promise<void>;

export function createReloadQueue(): ReloadQueue {
  let tail: Promise<void> = Promise.resolve();
  let latest = 0;
  return (work) => {
    const id = ++latest;
    const ticket: ReloadTicket = { superseded: () => id !== latest };
    const run = tail.then(() => (ticket.superseded() ? undefined : work(ticket)));
    tail = run.catch(() => undefined);
    return run;
  };
}
