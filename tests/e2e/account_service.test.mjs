// The project's account service as a process of its own (flags, health, the outbox, what its request log
// keeps) and scripts/account-service, which starts it for scripts/run.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFile, stat, writeFile, mkdir } from "node:fs/promises";
import http from "node:http";
import net from "node:net";
import path from "node:path";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { startAccountService } from "./support/account.mjs";
import { onTestEnd, tempDir, waitFor } from "./support/app.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const SCRIPT = path.resolve(here, "../../scripts/account-service");

async function service(t, { args = [], testControls = true } = {}) {
  const dir = await tempDir(t, "tesmoro-account-");
  const svc = await startAccountService({ db: path.join(dir, "a.sqlite"), args, testControls });
  onTestEnd(t, () => svc.stop());
  return svc;
}

const post = (base, route, body, token) =>
  fetch(`${base}${route}`, {
    method: "POST",
    headers: { "content-type": "application/json", ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  });

describe("the account service", () => {
  test("answers its health request, and serves no test controls without the flag", async (t) => {
    const svc = await service(t, { testControls: false });
    const health = await fetch(`${svc.base}/api/health`);
    assert.deepEqual(await health.json(), { ok: true, service: "tesmoro-account" });
    for (const route of ["/__test/users", "/__test/requests", "/__test/outbox"])
      assert.equal((await fetch(`${svc.base}${route}`)).status, 404, route);
    assert.equal((await post(svc.base, "/__test/seed-account", { email: "e@example.org", password: "12345678" })).status, 404);
  });

  test("appends verification codes to the outbox and keeps no secret in its request log", async (t) => {
    const outbox = path.join(await tempDir(t, "tesmoro-outbox-"), "outbox.log");
    const svc = await service(t, { args: ["--outbox", outbox] });
    const password = "secret password 9";
    const registered = await (await post(svc.base, "/api/auth/register", { email: "o@example.org", password, username: "otto" })).json();
    const lines = (await readFile(outbox, "utf8")).trim().split("\n");
    assert.equal(lines.length, 1);
    const code = lines[0].split(" ").at(-1);
    assert.match(lines[0], /^\S+ o@example\.org \d{6}$/);
    assert.equal((await stat(outbox)).mode & 0o777, 0o600);
    await post(svc.base, "/api/auth/verify-email", { code }, registered.token);
    await post(svc.base, "/api/auth/login", { emailOrUsername: "otto", password });
    await post(svc.base, "/api/auth/logout", {}, registered.token);
    assert.deepEqual((await svc.users()).map((u) => u.emailVerified), [true]);

    const log = JSON.stringify(await svc.requests());
    for (const secret of [password, code, registered.token]) assert.ok(!log.includes(secret), `the log holds ${secret}`);
    const [register, , login, logout] = await svc.requests();
    assert.deepEqual(JSON.parse(register.body), { email: "o@example.org", username: "otto" });
    assert.deepEqual(JSON.parse(login.body), { emailOrUsername: "otto" });
    assert.equal(logout.bearerUser, (await svc.users())[0].id);
  });
});

// Whether nothing listens on the loopback port any more: a connection there is refused.
const portRefuses = (port) =>
  new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      resolve(false);
    });
    socket.once("error", (e) => resolve(e.code === "ECONNREFUSED"));
  });

function runScript(env, args = []) {
  return new Promise((resolve) => {
    execFile(SCRIPT, args, { env: { ...process.env, ...env } }, (error, stdout, stderr) =>
      resolve({ code: error ? error.code : 0, stdout: stdout.trim(), stderr }),
    );
  });
}

describe("scripts/account-service", () => {
  test("starts the service once, records it, reuses it, and never moves to a new port", async (t) => {
    const dataHome = await tempDir(t, "tesmoro-xdg-");
    const env = { XDG_DATA_HOME: dataHome };
    const cache = ["--cache", path.join(dataHome, "no-such-cache")];
    const app = path.join(dataHome, "com.tesmoro.app");
    const stopPid = (pid) => () => {
      try {
        process.kill(pid, "SIGTERM");
      } catch {
        // already stopped
      }
    };

    const first = await runScript(env, cache);
    assert.equal(first.code, 0, first.stderr);
    const [word, pid, address] = first.stdout.split("\n").at(-1).split(" ");
    assert.equal(word, "started");
    onTestEnd(t, stopPid(Number(pid)));
    assert.match(address, /^http:\/\/127\.0\.0\.1:\d+$/);
    assert.equal((await readFile(path.join(app, "account-service/address"), "utf8")).trim(), address);
    assert.deepEqual(JSON.parse(await readFile(path.join(app, "account-config.json"), "utf8")), { apiBaseUrl: address });
    assert.equal((await stat(path.join(app, "account-service"))).mode & 0o777, 0o700);
    assert.equal((await stat(path.join(app, "account-service/account.sqlite"))).mode & 0o777, 0o600);
    assert.deepEqual(await (await fetch(`${address}/api/health`)).json(), { ok: true, service: "tesmoro-account" });
    assert.equal((await fetch(`${address}/__test/users`)).status, 404, "no test controls in the product");

    const second = await runScript(env, cache);
    assert.equal(second.stdout.split("\n").at(-1), `running ${address}`);

    // Stopped, and a program of another kind on its port: the run stops and says why. The port is taken once
    // the service has let it go, which its SIGTERM handler does a moment later (longer on a loaded machine).
    process.kill(Number(pid), "SIGTERM");
    const port = Number(new URL(address).port);
    await waitFor("the stopped service's port to be free", () => portRefuses(port));
    const foreign = http.createServer((req, res) => res.end("hello"));
    await new Promise((resolve, reject) => {
      foreign.once("error", reject);
      foreign.listen(port, "127.0.0.1", resolve);
    });
    onTestEnd(t, () => new Promise((resolve) => foreign.close(resolve)));
    const blocked = await runScript(env, cache);
    assert.equal(blocked.code, 1);
    assert.match(blocked.stderr, new RegExp(`port ${port} .*account-service/address`));
    await new Promise((resolve) => foreign.close(resolve));

    // Back on its own port with the same database.
    const again = await runScript(env, cache);
    const [, pid2, address2] = again.stdout.split("\n").at(-1).split(" ");
    onTestEnd(t, stopPid(Number(pid2)));
    assert.equal(address2, address);
  });

  test("starts nothing when another server is configured or built in", async (t) => {
    const dataHome = await tempDir(t, "tesmoro-xdg-");
    const app = path.join(dataHome, "com.tesmoro.app");
    await mkdir(app, { recursive: true });
    await writeFile(path.join(app, "account-config.json"), JSON.stringify({ apiBaseUrl: "https://accounts.example.org/" }));
    const configured = await runScript({ XDG_DATA_HOME: dataHome }, ["--cache", path.join(dataHome, "none")]);
    assert.equal(configured.stdout, "none account-config.json names https://accounts.example.org");

    const other = await tempDir(t, "tesmoro-xdg-");
    const cache = path.join(other, "CMakeCache.txt");
    await writeFile(cache, "TESMORO_ACCOUNT_HOST:STRING=accounts.example.org\n");
    const built = await runScript({ XDG_DATA_HOME: other }, ["--cache", cache]);
    assert.equal(built.stdout, "none this build signs in to accounts.example.org");
  });
});
