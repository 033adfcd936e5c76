// Keeps the account's copy in step with this device: one automatic pull per window (which also checks the
// data's owner and reloads when it changed anything or found the session gone), then an upload 3.5 s after
// the last of a burst of changes, never while another upload or the first pull is still running.

import { useEffect } from "react";
import { PREF_CHANGED_EVENT, SESSION_PULLED_KEY } from "../../lib/account/syncedKeys";
import { ACCOUNT_DIRTY_EVENT, getStatus, pull, push } from "../../services/account/accountApi";

export const PUSH_DEBOUNCE_MS = 3500;

export interface AutoPushDeps {
  getStatus: () => Promise<{ loggedIn?: unknown } | null | undefined>;
  pull: () => Promise<{ ok: boolean; changed?: boolean; loggedOut?: boolean } | null | undefined>;
  push: () => Promise<unknown>;
  reload: () => void;
  session: Pick<Storage, "getItem" | "setItem"> | null;
  target: Pick<Window, "addEventListener" | "removeEventListener">;
}

async function signedIn(deps: AutoPushDeps): Promise<boolean> {
  try {
    return Boolean((await deps.getStatus())?.loggedIn);
  } catch {
    return false;
  }
}

/** Starts the pull and the change listeners; the result stops them. Failures are silent. */
export function startAccountAutoPush(deps: AutoPushDeps): () => void {
  let pullDone = false;
  let pushing = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let stopped = false;

  // Once per window: the mark survives the reloads the pull itself may cause.
  let alreadyPulled = false;
  try {
    if (deps.session && deps.session.getItem(SESSION_PULLED_KEY) !== null) alreadyPulled = true;
    else deps.session?.setItem(SESSION_PULLED_KEY, "1");
  } catch {
    // without session storage every load pulls
  }
  if (alreadyPulled) pullDone = true;
  else {
    void (async () => {
      try {
        if (!(await signedIn(deps))) return;
        let result: Awaited<ReturnType<AutoPushDeps["pull"]>> = null;
        try {
          result = await deps.pull();
        } catch {
          result = null;
        }
        if (stopped || !result) return;
        if (result.loggedOut || (result.ok && result.changed)) deps.reload();
      } finally {
        pullDone = true;
      }
    })();
  }

  const fire = async () => {
    timer = null;
    if (pushing) return;
    if (!pullDone) {
      schedule();
      return;
    }
    if (!(await signedIn(deps)) || stopped) return;
    pushing = true;
    try {
      await deps.push();
    } catch {
      // the next change uploads again
    } finally {
      pushing = false;
    }
  };
  function schedule() {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => void fire(), PUSH_DEBOUNCE_MS);
  }
  const onChange = () => schedule();
  deps.target.addEventListener(PREF_CHANGED_EVENT, onChange);
  deps.target.addEventListener(ACCOUNT_DIRTY_EVENT, onChange);
  return () => {
    stopped = true;
    deps.target.removeEventListener(PREF_CHANGED_EVENT, onChange);
    deps.target.removeEventListener(ACCOUNT_DIRTY_EVENT, onChange);
    if (timer !== null) clearTimeout(timer);
  };
}

function sessionStore(): Storage | null {
  try {
    return window.sessionStorage ?? null;
  } catch {
    return null;
  }
}

/** Mounted once by the frame. */
export function useAccountAutoPush(): void {
  useEffect(
    () =>
      startAccountAutoPush({
        getStatus,
        pull,
        push,
        reload: () => window.location.reload(),
        session: sessionStore(),
        target: window,
      }),
    [],
  );
}
