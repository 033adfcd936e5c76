// Debian's Chromium, started headless through playwright-core with the flags this closed network needs.

import { chromium } from "playwright-core";

export const CHROMIUM_PATH = process.env.TESMORO_CHROMIUM ?? "/usr/bin/chromium";

// `extraArgs` adds flags, for a test that needs a browser set up differently (WebGL switched off, …).
export async function launchBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: CHROMIUM_PATH,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      ...extraArgs,
    ],
  });
}
