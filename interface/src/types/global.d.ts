import type { TesmoroApi, UpdateStatus, UpdateStatusListener } from "./api";
import type { PerfHudHandle } from "./perfHud";

declare global {
  interface Window {
    api?: TesmoroApi;
    __TESMORO_BROWSER_MOCK__?: boolean;
    __TESMORO_UPDATE_HANDLERS__?: Set<UpdateStatusListener>;
    __TESMORO_TRIGGER_UPDATE__?: (status: UpdateStatus) => void;
    __perfHud?: PerfHudHandle;
  }
}

export {};
