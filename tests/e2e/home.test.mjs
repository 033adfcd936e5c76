// Start-up through the real interface: the home screen with the built-in local host and the host list kept
// as hosts.json has it. (A backend without the account status shows the sign-in gate: auth_gate.test.mjs.)

import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";

import { HOSTS_FILE, openApp, waitFor } from "./support/app.mjs";

const localTile = (page) => page.getByRole("button", { name: "Connect to Localhost" });

describe("home screen", () => {
  test("an empty HOME shows the Localhost tile and saves exactly the built-in host once", async (t) => {
    const first = await openApp(t, { env: { USER: "e2e-user" } });
    await localTile(first.page).waitFor();
    // The call is seen as it leaves the page; the file is there once the backend has answered it.
    const [save] = await first.waitForCall("hosts_save");
    await waitFor("the save's reply", () => first.replyTo(save));
    const saved = JSON.parse(await first.readData("hosts.json"));
    assert.deepEqual(saved, [
      { authType: "local", hostname: "127.0.0.1", id: "tesmoro-localhost", name: "Localhost", port: 22, username: "e2e-user" },
    ]);
    assert.equal(await first.page.locator(".os-host-icon__address").innerText(), "localhost");
    assert.deepEqual(first.pageErrors, []);
    await first.close();

    const second = await openApp(t, { home: first.home, env: { USER: "e2e-user" } });
    await localTile(second.page).waitFor();
    await second.waitForCall("util_local_username");
    assert.deepEqual(second.callsOf("hosts_save"), []);
  });

  for (const [name, content] of [
    ["not JSON", "{broken"],
    ["not a list", "{}"],
  ]) {
    test(`a hosts.json that is ${name} is never saved over and the user is told`, async (t) => {
      const app = await openApp(t, { seedFiles: { [HOSTS_FILE]: content } });
      const toast = app.page.locator(".ui-toast", { hasText: "Could not load the saved hosts" });
      await toast.waitFor();
      assert.equal(await app.page.locator(".os-host-icon").count(), 0);
      await app.page.getByText("No hosts yet").waitFor();
      // a terminal opened from the dock does not save the list either
      await app.page.getByRole("button", { name: "Open terminal" }).click();
      await app.page.locator(".pane-chrome").waitFor();
      assert.deepEqual(app.callsOf("hosts_save"), []);
      assert.equal(await readFile(path.join(app.home, HOSTS_FILE), "utf8"), content);
    });
  }
});
