// Saved hosts through the real interface against the loopback sshd: a password host added in the host
// editor connects and its password never lands in a file in clear; editing shows the stored password and
// keeps the order; deleting asks first and ends the host's sessions; bad input, an unreadable secret store
// and an unreadable hosts.json are refused without writing anything.

import assert from "node:assert/strict";
import { mkdir, readFile, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";

import { startSshd, throwawayUserSkip } from "../peers/sshd.mjs";
import { useSshd } from "./support/sshd.mjs";
import { DATA_DIR, HOSTS_FILE, onTestEnd, openApp, tempDir, waitFor } from "./support/app.mjs";

const sshd = useSshd();

const localhost = { id: "tesmoro-localhost", name: "Localhost", hostname: "127.0.0.1", port: 22, username: "e2e-user", authType: "local" };
const other = { id: "other", name: "Other", hostname: "192.0.2.1", port: 22, username: "x", authType: "password" };

const dialog = (page) => page.getByRole("dialog", { name: /Host/ });
const field = (page, placeholder) => dialog(page).getByPlaceholder(placeholder, { exact: true });
const terminalRows = (page) =>
  page.locator(".pane-chrome .xterm-rows > div").evaluateAll((rows) => rows.map((r) => r.textContent.trimEnd()));

async function runInTerminal(page, command) {
  await page.locator(".pane-chrome .xterm").click();
  await waitFor("a prompt", async () => (await terminalRows(page)).some((r) => /[$#] ?$/.test(r)));
  await page.keyboard.type(`${command}\n`);
}

// Without a throwaway user the password is a stand-in: enough for the tests that only save the host.
async function fillPasswordHost(page, { name = "loop", server = sshd, password = server.passwordUser?.password ?? "stand-in" } = {}) {
  await field(page, "IP or Hostname").fill(server.address);
  await field(page, "22").fill(String(server.port));
  await field(page, "Label (display name)").fill(name);
  await field(page, "Username").fill(server.user);
  await dialog(page).getByText("Password", { exact: true }).click();
  await field(page, "Password").fill(password);
}

// Counts the page's "tesmoro:account-dirty" events, which schedule the account upload of the synced data.
const countAccountDirty = (page) =>
  page.evaluate(() => {
    window.__accountDirty = 0;
    window.addEventListener("tesmoro:account-dirty", () => window.__accountDirty++);
  });
const accountDirty = (page) => page.evaluate(() => window.__accountDirty);

async function openMenu(page, name) {
  await page.getByRole("button", { name: `Connect to ${name}` }).click({ button: "right" });
  return page.getByRole("menu");
}

describe("saved hosts", () => {
  test("a password host added in the editor connects; edit shows its password, rename keeps order, delete ends its session", { skip: throwawayUserSkip }, async (t) => {
    assert.ok(sshd.passwordUser, "the sshd fixture has a password user (run as root)");
    const app = await openApp(t, { seedFiles: { [HOSTS_FILE]: JSON.stringify([localhost, other]) }, env: { USER: "e2e-user" } });
    const { page } = app;
    await countAccountDirty(page);
    await page.getByRole("button", { name: "Add host" }).click();
    await dialog(page).getByRole("heading", { name: "Add Host" }).waitFor();
    await fillPasswordHost(page);
    await page.screenshot({ path: path.join(process.env.TESMORO_SHOTS ?? app.home, "add-host.png") });
    await dialog(page).getByRole("button", { name: "Save" }).click();
    await page.getByRole("button", { name: "Connect to loop" }).waitFor();
    await dialog(page).waitFor({ state: "detached" });

    const saved = JSON.parse(await app.readData("hosts.json"));
    assert.deepEqual(saved.map((h) => h.name), ["Localhost", "Other", "loop"]);
    assert.equal(await accountDirty(page), 1);
    const added = saved[2];
    assert.deepEqual({ ...added, id: undefined }, {
      id: undefined, name: "loop", hostname: sshd.address, port: sshd.port, username: sshd.user, authType: "password",
    });
    const [set] = app.callsOf("creds_set");
    assert.deepEqual(set.payload, { id: added.id, cred: { password: sshd.passwordUser.password } });
    const password = sshd.passwordUser.password;
    for (const file of ["hosts.json", "secrets.enc"]) {
      const bytes = await readFile(path.join(app.home, DATA_DIR, file));
      assert.ok(!bytes.includes(Buffer.from(password)), `${file} holds the password in clear`);
    }

    // Edit: the stored password is filled in; a rename keeps the host in its place.
    let menu = await openMenu(page, "loop");
    assert.deepEqual(await menu.getByRole("menuitem").allInnerTexts(), ["Open in new tab", "Edit", "Delete"]);
    await menu.getByRole("menuitem", { name: "Edit" }).click();
    await dialog(page).getByRole("heading", { name: "Edit Host" }).waitFor();
    await waitFor("the stored password in the form", async () => (await field(page, "Password").inputValue()) === password);
    assert.equal(await field(page, "Label (display name)").inputValue(), "loop");
    await page.screenshot({ path: path.join(process.env.TESMORO_SHOTS ?? app.home, "edit-host.png") });
    await field(page, "Label (display name)").fill("loop2");
    await dialog(page).getByRole("button", { name: "Save" }).click();
    await page.getByRole("button", { name: "Connect to loop2" }).waitFor();
    assert.deepEqual(JSON.parse(await app.readData("hosts.json")).map((h) => h.name), ["Localhost", "Other", "loop2"]);
    assert.equal(await accountDirty(page), 2);

    // The built-in host has no Delete.
    menu = await openMenu(page, "Localhost");
    assert.deepEqual(await menu.getByRole("menuitem").allInnerTexts(), ["Open in new tab", "Edit"]);
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });

    // Connect and log in with the saved password.
    await page.getByRole("button", { name: "Connect to loop2" }).click();
    await page.locator('.pane-chrome__toolbar[data-connected="true"]').waitFor();
    await runInTerminal(page, "whoami");
    await waitFor("the user name on a row", async () => (await terminalRows(page)).includes(sshd.user));

    // Delete asks first: declined, nothing changes; confirmed, it ends the host's session before the list changes.
    const askDelete = () =>
      page.evaluate((id) => window.dispatchEvent(new CustomEvent("tesmoro:home:delete-host", { detail: id })), added.id);
    const from = sshd.logSize();
    await askDelete();
    await page.getByText("Delete this host?").waitFor();
    await page.getByRole("button", { name: "Cancel", exact: true }).click();
    await page.getByText("Delete this host?").waitFor({ state: "detached" });
    // The session still answers after the refusal, so nothing was ended behind the question.
    await runInTerminal(page, "echo still-$((1+1))");
    await waitFor("the session still answering", async () => (await terminalRows(page)).some((r) => /^(\$ )?still-2$/.test(r)));
    assert.equal(JSON.parse(await app.readData("hosts.json")).length, 3);
    assert.equal(sshd.logSince(from).includes("Received disconnect from"), false);
    await askDelete();
    await page.getByText("Delete this host?").waitFor();
    await page.getByRole("button", { name: "Delete", exact: true }).click();
    await sshd.waitLog("Received disconnect from", from);
    await waitFor("the host gone from hosts.json", async () => JSON.parse(await app.readData("hosts.json")).length === 2);
    await waitFor("the deletion announced to the account", async () => (await accountDirty(page)) === 3);
    assert.equal(await page.locator(".pane-chrome__toolbar").getAttribute("data-connected"), "false");
    assert.deepEqual(app.pageErrors, []);
  });

  test("a wrong password shows the backend's text with Connect", { skip: throwawayUserSkip }, async (t) => {
    const app = await openApp(t, { seedFiles: { [HOSTS_FILE]: JSON.stringify([localhost]) }, env: { USER: "e2e-user" } });
    const { page } = app;
    await page.getByRole("button", { name: "Add host" }).click();
    await fillPasswordHost(page, { password: "not-the-password" });
    await dialog(page).getByRole("button", { name: "Save" }).click();
    await page.getByRole("button", { name: "Connect to loop" }).click();
    const banner = page.locator(".pane-chrome__banner--error");
    await banner.waitFor();
    assert.equal(await banner.getByText("Authentication failed", { exact: true }).count(), 1);
    await page.getByRole("button", { name: "Connect", exact: true }).waitFor();
  });

  test("new host keys on the same address and port are refused with the backend's text before any login", { skip: throwawayUserSkip }, async (t) => {
    // A server of its own: its keys change under the other tests otherwise.
    const server = await startSshd();
    onTestEnd(t, () => server.close());
    const app = await openApp(t, { seedFiles: { [HOSTS_FILE]: JSON.stringify([localhost]) }, env: { USER: "e2e-user" } });
    const { page } = app;
    await page.getByRole("button", { name: "Add host" }).click();
    await fillPasswordHost(page, { server });
    await dialog(page).getByRole("button", { name: "Save" }).click();
    await page.getByRole("button", { name: "Connect to loop" }).click();
    await page.locator('.pane-chrome__toolbar[data-connected="true"]').waitFor();
    await page.getByRole("button", { name: "Close pane" }).click();

    await server.stop();
    await server.renewHostKeys();
    await server.start();
    const from = server.logSize();
    await page.getByRole("button", { name: "Connect to loop" }).click();
    const banner = page.locator(".pane-chrome__banner--error");
    await banner.waitFor();
    const text = `The host key of ${server.address} port ${server.port} does not match the key recorded for this host and port; the connection was refused`;
    assert.equal(await banner.getByText(text, { exact: true }).count(), 1);
    await page.getByRole("button", { name: "Connect", exact: true }).waitFor();
    // The client hung up during the key exchange: the server saw no login at all.
    await server.waitLog("[preauth]", from);
    assert.doesNotMatch(server.logSince(from), /Accepted |Failed password|session opened/);
  });

  test("default path, startup snippet and agent forwarding are saved and used", { skip: throwawayUserSkip }, async (t) => {
    const app = await openApp(t, { seedFiles: { [HOSTS_FILE]: JSON.stringify([localhost]) }, env: { USER: "e2e-user" } });
    const { page } = app;
    await page.getByRole("button", { name: "Add host" }).click();
    await fillPasswordHost(page);
    await field(page, "Default path (e.g. /var/www)").fill(" /tmp ");
    await field(page, "Startup snippet (e.g. tmux attach)").fill("echo snip-$((40+2))");
    await dialog(page).getByRole("switch", { name: "Agent forwarding (SSH -A)" }).press("Space");
    await dialog(page).getByRole("button", { name: "Save" }).click();
    await page.getByRole("button", { name: "Connect to loop" }).click();
    await page.locator('.pane-chrome__toolbar[data-connected="true"]').waitFor();
    await waitFor("the snippet's output", async () => (await terminalRows(page)).some((r) => /^(\$ )?snip-42$/.test(r))).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await terminalRows(page))}`);
    });
    await runInTerminal(page, "pwd");
    await waitFor("/tmp on a row", async () => (await terminalRows(page)).some((r) => /^(\$ )?\/tmp$/.test(r)));
    const saved = JSON.parse(await app.readData("hosts.json")).at(-1);
    assert.deepEqual([saved.defaultPath, saved.startupSnippet, saved.agentForwarding], ["/tmp", "echo snip-$((40+2))", true]);
    assert.equal(app.callsOf("ssh_connect")[0].payload.args.agentForwarding, true);
    assert.equal(app.callsOf("ssh_shell")[0].payload.args.agentForwarding, true);
  });

  test("SSH Key lists HOME/.ssh; a picked key with a passphrase connects only with the right one", { skip: throwawayUserSkip }, async (t) => {
    const home = await tempDir(t, "tesmoro-home-");
    const key = await sshd.makeUserKey("ed25519", { folder: path.join(home, ".ssh"), passphrase: "right-phrase" });
    const app = await openApp(t, { home, seedFiles: { [HOSTS_FILE]: JSON.stringify([localhost]) }, env: { USER: "e2e-user" } });
    const { page } = app;
    await page.getByRole("button", { name: "Add host" }).click();
    await fillPasswordHost(page);
    await dialog(page).getByText("SSH Key", { exact: true }).click();
    const picker = dialog(page).getByRole("combobox", { name: "Key file" });
    await waitFor("the key in the list", async () => (await picker.locator("option:not([hidden])").allInnerTexts()).includes(path.basename(key)));
    await picker.selectOption(key);
    await field(page, "Passphrase (leave empty if none)").fill("wrong-phrase");
    await dialog(page).getByRole("button", { name: "Save" }).click();
    await page.getByRole("button", { name: "Connect to loop" }).waitFor();
    const saved = JSON.parse(await app.readData("hosts.json")).at(-1);
    assert.deepEqual([saved.authType, saved.privateKeyPath], ["key", key]);
    assert.deepEqual(app.callsOf("creds_set").at(-1).payload.cred, { passphrase: "wrong-phrase" });

    await page.getByRole("button", { name: "Connect to loop" }).click();
    const banner = page.locator(".pane-chrome__banner--error");
    await banner.waitFor();
    assert.match(await banner.innerText(), /Cannot read key: /);
    await page.getByRole("button", { name: "Close pane" }).click();

    const menu = await openMenu(page, "loop");
    await menu.getByRole("menuitem", { name: "Edit" }).click();
    await waitFor("the stored passphrase", async () => (await field(page, "Passphrase (leave empty if none)").inputValue()) === "wrong-phrase");
    await field(page, "Passphrase (leave empty if none)").fill("right-phrase");
    await dialog(page).getByRole("button", { name: "Save" }).click();
    await dialog(page).waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Connect to loop" }).click();
    await page.locator('.pane-chrome__toolbar[data-connected="true"]').waitFor();
  });

  test("the new-tab picker lists the hosts in order as user@host:port and opens a connected tab on one", async (t) => {
    const home = await tempDir(t, "tesmoro-home-");
    const key = await sshd.makeUserKey("ed25519", { folder: path.join(home, ".ssh") });
    const loop = { id: "loop", name: "loop", hostname: sshd.address, port: sshd.port, username: sshd.user, authType: "key", privateKeyPath: key };
    const { port, ...portless } = other;
    const app = await openApp(t, { home, seedFiles: { [HOSTS_FILE]: JSON.stringify([localhost, portless, loop]) }, env: { USER: "e2e-user" } });
    const { page } = app;
    await page.getByRole("toolbar", { name: "Quick actions" }).getByRole("button", { name: "New tab" }).click();
    const picker = page.getByRole("dialog", { name: "New tab" });
    const hostsColumn = picker.locator(".new-tab-picker__column").filter({ has: page.getByText("Hosts", { exact: true }) });
    assert.deepEqual(await hostsColumn.locator(".new-tab-picker__entry").allInnerTexts(), [
      "Localhost\ne2e-user@127.0.0.1:22",
      "Other\nx@192.0.2.1:22",
      `loop\n${sshd.user}@${sshd.address}:${sshd.port}`,
    ]);
    await picker.getByRole("button", { name: /^loop/ }).click();
    await picker.waitFor({ state: "detached" });
    await page.locator('.pane-chrome__toolbar[data-connected="true"]').waitFor();
    await runInTerminal(page, "whoami");
    await waitFor("the user name on a row", async () => (await terminalRows(page)).includes(sshd.user));
  });

  test("bad input keeps the dialog open with its text; port, tags and variables are cleaned on save", async (t) => {
    const app = await openApp(t, { seedFiles: { [HOSTS_FILE]: JSON.stringify([localhost, other]) }, env: { USER: "e2e-user" } });
    const { page } = app;
    await page.getByRole("button", { name: "Add host" }).click();
    const save = dialog(page).getByRole("button", { name: "Save" });
    for (const [fill, text] of [
      [{ "IP or Hostname": "h", "Label (display name)": "" }, "Name and hostname are required."],
      [{ "IP or Hostname": "", "Label (display name)": "n" }, "Name and hostname are required."],
      [{ "IP or Hostname": "h", "Label (display name)": "n", Username: "  " }, "Username is required for SSH connections."],
    ]) {
      for (const [placeholder, value] of Object.entries(fill)) await field(page, placeholder).fill(value);
      await save.click();
      await dialog(page).getByRole("alert").filter({ hasText: text }).waitFor();
    }
    await field(page, "Username").fill("u");
    await field(page, "22").fill("2222abc");
    await dialog(page).getByRole("button", { name: "Add variable" }).click();
    await dialog(page).getByRole("button", { name: "Add variable" }).click();
    await dialog(page).getByPlaceholder("KEY").nth(0).fill("MY-VAR");
    await dialog(page).getByPlaceholder("KEY").nth(1).fill("_X");
    await field(page, "Tags (e.g. production, web)").fill("a, ,b");
    // A double click saves once: a second Save during the first would add the host again under a new id.
    await save.dblclick();
    await page.getByRole("button", { name: "Connect to n" }).waitFor();
    await dialog(page).waitFor({ state: "detached" });
    const list = JSON.parse(await app.readData("hosts.json"));
    assert.deepEqual(list.map((h) => h.name), ["Localhost", "Other", "n"]);
    assert.equal(app.callsOf("creds_set").length, 1);
    const saved = list.at(-1);
    assert.equal(saved.port, 2222);
    assert.deepEqual(saved.tags, ["a", "b"]);
    assert.deepEqual(saved.environmentVariables, [{ key: "_X", value: "" }]);
    assert.equal(saved.agentForwarding, undefined);
  });

  // A store that cannot be read now may read again later: its secrets must survive the editor.
  const SEALED_KEY = "TMKEY1S:" + "x".repeat(60);
  const noKeyring = { DBUS_SESSION_BUS_ADDRESS: undefined, XDG_RUNTIME_DIR: undefined };
  for (const row of [
    {
      name: "secrets.enc is not a file",
      prepare: (home) => mkdir(path.join(home, DATA_DIR, "secrets.enc"), { recursive: true }),
      failure: "read secrets.enc: Is a directory",
      storeBroken: true,
    },
    {
      name: "the store key is sealed by a keyring that does not answer",
      files: { [`${DATA_DIR}/secure-store.key`]: SEALED_KEY, [`${DATA_DIR}/secrets.enc`]: "s".repeat(48) },
      env: noKeyring,
      failure: "unprotect secure-store.key: the Secret Service did not answer: no session bus",
      storeBroken: true,
    },
    // The backend refuses to read the secrets under an id its own entries use.
    { name: "the host id is one the store reserves", id: "__ai_keys__", failure: "host id __ai_keys__ is reserved" },
  ]) {
    test(`a failing secrets read disables Save and sends no creds_set: ${row.name}`, async (t) => {
      const home = await tempDir(t, "tesmoro-home-");
      const host = { ...other, id: row.id ?? "other" };
      // The session lives in the store: a store broken before the start would keep the page at the sign-in
      // gate, so it breaks once the frame is up.
      if (!row.storeBroken) await row.prepare?.(home);
      const seedFiles = { [HOSTS_FILE]: JSON.stringify([localhost, host]), ...(row.storeBroken ? {} : row.files) };
      const app = await openApp(t, { home, seedFiles, env: { USER: "e2e-user", ...row.env } });
      if (row.storeBroken) {
        await rm(path.join(home, DATA_DIR, "secrets.enc"), { force: true });
        await row.prepare?.(home);
        for (const [rel, content] of Object.entries(row.files ?? {})) await writeFile(path.join(home, rel), content);
      }
      const { page } = app;
      const menu = await openMenu(page, "Other");
      await menu.getByRole("menuitem", { name: "Edit" }).click();
      const notice = `Could not read the stored secrets of this host, so it cannot be saved: ${row.failure}`;
      await dialog(page).getByRole("alert").filter({ hasText: notice }).waitFor();
      assert.equal(await field(page, "Password").inputValue(), "");
      assert.equal(await dialog(page).getByRole("button", { name: "Save" }).isDisabled(), true);
      await page.screenshot({ path: path.join(process.env.TESMORO_SHOTS ?? app.home, "secrets-failed.png") });
      await dialog(page).getByRole("button", { name: "Save" }).click({ force: true });
      assert.equal(await dialog(page).count(), 1);

      // Adding a host next: with the store unreadable it stops at the refused secrets and says why. Its
      // creds_set, on the same channel after the forced click, shows that click sent none.
      const before = await app.readData("hosts.json");
      await dialog(page).getByRole("button", { name: "Cancel" }).click();
      await dialog(page).waitFor({ state: "detached" });
      await page.getByRole("button", { name: "Add host" }).click();
      await fillPasswordHost(page, { name: "late" });
      await dialog(page).getByRole("button", { name: "Save" }).click();
      if (row.storeBroken) {
        await dialog(page).getByRole("alert").filter({ hasText: `Could not store the secrets: ${row.failure}` }).waitFor();
        assert.deepEqual(app.callsOf("hosts_save"), []);
        assert.equal(await app.readData("hosts.json"), before);
        assert.equal(await page.getByRole("button", { name: "Connect to late" }).count(), 0);
      } else {
        await page.getByRole("button", { name: "Connect to late" }).waitFor();
      }
      const sets = app.callsOf("creds_set");
      assert.equal(sets.length, 1);
      assert.notEqual(sets[0].payload.id, host.id);
    });
  }

  test("a refused hosts.save keeps the dialog open with the backend's text and the tiles as they were", async (t) => {
    const app = await openApp(t, { seedFiles: { [HOSTS_FILE]: JSON.stringify([localhost]) }, env: { USER: "e2e-user" } });
    const { page } = app;
    await page.getByRole("button", { name: "Connect to Localhost" }).waitFor();
    await countAccountDirty(page);
    // After the load, hosts.json can no longer be replaced.
    await rm(path.join(app.home, HOSTS_FILE));
    await mkdir(path.join(app.home, HOSTS_FILE));
    await page.getByRole("button", { name: "Add host" }).click();
    await fillPasswordHost(page);
    const save = dialog(page).getByRole("button", { name: "Save" });
    await save.click();
    await dialog(page).getByRole("alert").filter({ hasText: "Could not save the hosts: write hosts.json: " }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Connect to loop" }).count(), 0);
    assert.equal(await save.isEnabled(), true);
    assert.equal(await accountDirty(page), 0);
  });

  test("with an unreadable hosts.json adding a host is refused and the file left as it was", async (t) => {
    const content = "{broken";
    const app = await openApp(t, { seedFiles: { [HOSTS_FILE]: content }, env: { USER: "e2e-user" } });
    const { page } = app;
    await page.locator(".ui-toast", { hasText: "Could not load the saved hosts" }).waitFor();
    await page.getByRole("button", { name: "Add host" }).click();
    await fillPasswordHost(page, { name: "late" });
    await dialog(page).getByRole("button", { name: "Save" }).click();
    await dialog(page).getByRole("alert").filter({ hasText: "The host list was not loaded" }).waitFor();
    assert.deepEqual(app.callsOf("hosts_save"), []);
    assert.deepEqual(app.callsOf("creds_set"), []);
    assert.equal(await readFile(path.join(app.home, HOSTS_FILE), "utf8"), content);
    assert.equal(await page.getByRole("button", { name: "Connect to late" }).count(), 0);
  });
});
