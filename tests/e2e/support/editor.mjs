// The editor suites' window: Localhost plus the given hosts saved, a login user the local session accepts,
// and the page's test handle ready.

import { HOSTS_FILE, openApp } from "./app.mjs";

export const LOCALHOST_ID = "tesmoro-localhost";
export const localhost = { id: LOCALHOST_ID, name: "Localhost", hostname: "127.0.0.1", port: 22, username: "e2e-user", authType: "local" };

export async function openWith(t, hosts, home, { width = 1280 } = {}) {
  const app = await openApp(t, {
    home,
    seedFiles: { [HOSTS_FILE]: JSON.stringify([localhost, ...hosts], null, 2) },
    env: { USER: "e2e-user" },
    context: { viewport: { width, height: 800 } },
  });
  await app.page.waitForFunction(() => window.__TESMORO_TEST__);
  return app;
}
