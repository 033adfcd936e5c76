// A real OpenSSH server for the Node tests, on 127.0.0.2 (127.0.0.1 and "localhost" are the interface's
// built-in local host, so a real server must not sit there). It follows the backend suites' fixture: host
// keys made at start, its own configuration and authorized_keys, its log kept in memory and waitable, and,
// when run as root, a throwaway local user (shell /bin/sh, empty home, random password) for every login.
//
//   const sshd = await startSshd();              // listening; stop() and start() again keep the port
//   await sshd.stop(); await sshd.renewHostKeys(); await sshd.start();   // same port, new host keys
//   await sshd.stop(); await sshd.killConnections();   // the server gone with every established connection
//   const key = await sshd.makeUserKey("ed25519");
//   … connect to 127.0.0.2:sshd.port as sshd.user …
//   await sshd.close();                          // server, user and files gone
//
// Options: extraConfig (lines put first in sshd_config); sudo "nopasswd" | "password" (a drop-in in
// /etc/sudoers.d/ letting the throwaway user run everything through sudo, without or with its password; removed
// at close); path (the PATH every session gets, as SetEnv PATH=…).

import { execFile, spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { rmSync } from "node:fs";
import { appendFile, chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);

export const SSHD_ADDRESS = "127.0.0.2";
const SSHD = "/usr/sbin/sshd";
const START_LIMIT_MS = 15_000;
const START_ATTEMPTS = 5; // a port taken between choosing and binding is tried again

function freePort(address) {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, address, () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const isRoot = () => process.getuid?.() === 0;

// Why a test that needs the throwaway login user (a home of its own, a password, sudo) skips; false as root,
// who alone can make one. Unprivileged, logins are the tests' own user, whose home a test must not touch.
export const throwawayUserSkip = isRoot() ? false : "needs a throwaway login user, which only root can create";

async function createThrowawayUser(dir) {
  const name = `tesmoro-pw-${randomBytes(3).toString("hex")}`;
  const password = randomBytes(10).toString("hex");
  const home = path.join(dir, "pwhome");
  await run("/usr/sbin/useradd", ["-M", "-N", "-s", "/bin/sh", "-d", home, name]);
  await mkdir(home);
  const { stdout } = await run("/usr/bin/id", ["-u", name]);
  const { stdout: gid } = await run("/usr/bin/id", ["-g", name]);
  await run("/bin/chown", [`${stdout.trim()}:${gid.trim()}`, home]);
  await new Promise((resolve, reject) => {
    const child = spawn("/usr/sbin/chpasswd", [], { stdio: ["pipe", "ignore", "ignore"] });
    child.on("exit", (code) => (code === 0 ? resolve() : reject(new Error("chpasswd failed"))));
    child.stdin.end(`${name}:${password}\n`);
  });
  return { name, password, home };
}

const SUDOERS_DIR = "/etc/sudoers.d";

async function writeSudoDropIn(user, mode) {
  const file = path.join(SUDOERS_DIR, `tesmoro-test-${user}`);
  const rule = mode === "nopasswd" ? `${user} ALL=(ALL) NOPASSWD: ALL\n` : `${user} ALL=(ALL) ALL\n`;
  await writeFile(file, rule, { mode: 0o440 });
  await run("/usr/sbin/visudo", ["-cq", "-f", file]);
  return file;
}

export async function startSshd({ extraConfig = [], sudo = null, path: sessionPath = null } = {}) {
  if (sudo && !["nopasswd", "password"].includes(sudo)) throw new Error(`sudo must be "nopasswd" or "password", not ${sudo}`);
  if (sudo && !isRoot()) throw new Error("the sudo option needs the tests to run as root (a throwaway user)");
  const dir = await mkdtemp(path.join(os.tmpdir(), "tesmoro-sshd-"));
  // sshd reads authorized_keys as the logging-in user: the throwaway user must reach it.
  await chmod(dir, 0o711);
  if (isRoot()) await mkdir("/run/sshd", { recursive: true, mode: 0o755 });
  const makeHostKeys = async () => {
    for (const type of ["ed25519", "ecdsa", "rsa"]) {
      const key = path.join(dir, `host_${type}`);
      await rm(key, { force: true });
      await rm(`${key}.pub`, { force: true });
      const args = ["-q", "-t", type, "-N", "", "-f", key];
      if (type === "rsa") args.push("-b", "2048");
      await run("/usr/bin/ssh-keygen", args);
    }
  };
  await makeHostKeys();
  const authorizedKeys = path.join(dir, "authorized_keys");
  await writeFile(authorizedKeys, "", { mode: 0o644 });
  const passwordUser = isRoot() ? await createThrowawayUser(dir) : null;
  const user = passwordUser?.name ?? os.userInfo().username;
  let sudoFile = null;
  if (sudo) {
    try {
      sudoFile = await writeSudoDropIn(user, sudo);
    } catch (e) {
      await run("/usr/sbin/userdel", ["-f", user]).catch(() => {});
      await rm(dir, { recursive: true, force: true });
      throw new Error(`the sudo drop-in failed (is the Debian package sudo installed?): ${e.message}`);
    }
  }

  let child = null;
  let log = "";
  const waiters = new Set();
  const notify = () => {
    for (const w of [...waiters]) w();
  };

  const writeConfig = (port) =>
    writeFile(
      path.join(dir, "sshd_config"),
      [
        ...extraConfig,
        ...(sessionPath ? [`SetEnv PATH=${sessionPath}`] : []),
        `Port ${port}`,
        `ListenAddress ${SSHD_ADDRESS}`,
        ...["ed25519", "ecdsa", "rsa"].map((t) => `HostKey ${path.join(dir, `host_${t}`)}`),
        "PidFile none",
        `AuthorizedKeysFile ${authorizedKeys}`,
        // the fixture's files live in a temporary folder that StrictModes would reject
        "StrictModes no",
        "UsePAM no",
        "PermitRootLogin yes",
        "PubkeyAuthentication yes",
        "PasswordAuthentication yes",
        "KbdInteractiveAuthentication no",
        "PermitEmptyPasswords no",
        "LogLevel VERBOSE",
        "Subsystem sftp internal-sftp",
        "",
      ].join("\n"),
    );

  // Waits until `text` appears in the log at or after `from` (a logSize() taken earlier).
  const waitLog = (text, from = 0, timeoutMs = START_LIMIT_MS) =>
    new Promise((resolve, reject) => {
      const check = () => {
        if (log.indexOf(text, from) >= 0) {
          waiters.delete(check);
          clearTimeout(timer);
          resolve();
        }
      };
      const timer = setTimeout(() => {
        waiters.delete(check);
        reject(new Error(`sshd log never showed ${JSON.stringify(text)}; log since: ${log.slice(from)}`));
      }, timeoutMs);
      waiters.add(check);
      check();
    });

  const stopServer = async () => {
    if (!child) return;
    const c = child;
    child = null;
    const exited = new Promise((resolve) => (c.exitCode !== null || c.signalCode !== null ? resolve() : c.once("exit", resolve)));
    // sshd and its per-connection children share a process group.
    try {
      process.kill(-c.pid, "SIGTERM");
    } catch {}
    await exited;
    try {
      process.kill(-c.pid, "SIGKILL");
    } catch {}
  };

  let port = 0;
  const startOnce = async () => {
    await writeConfig(port);
    const from = log.length;
    const c = spawn(SSHD, ["-D", "-e", "-f", path.join(dir, "sshd_config")], {
      detached: true,
      stdio: ["ignore", "pipe", "pipe"],
    });
    child = c;
    const onData = (d) => {
      log += d.toString("utf8");
      notify();
    };
    c.stdout.on("data", onData);
    c.stderr.on("data", onData);
    const ended = new Promise((resolve) => c.once("exit", () => resolve(false)));
    const listening = waitLog("Server listening on", from).then(() => true, () => false);
    if (await Promise.race([listening, ended])) return true;
    await stopServer();
    return false;
  };

  const start = async () => {
    if (child) return;
    for (let attempt = 0; attempt < START_ATTEMPTS; ++attempt) {
      if (!port || attempt > 0) port = await freePort(SSHD_ADDRESS);
      if (await startOnce()) return;
    }
    throw new Error(`sshd did not start: ${log}`);
  };

  const killOnExit = () => {
    if (child) try { process.kill(-child.pid, "SIGKILL"); } catch {}
    if (sudoFile) try { rmSync(sudoFile, { force: true }); } catch {}
  };
  process.once("exit", killOnExit);

  try {
    await start();
  } catch (e) {
    if (sudoFile) await rm(sudoFile, { force: true });
    if (passwordUser) await run("/usr/sbin/userdel", ["-f", passwordUser.name]).catch(() => {});
    await rm(dir, { recursive: true, force: true });
    throw e;
  }

  return {
    address: SSHD_ADDRESS,
    get port() {
      return port;
    },
    user,
    passwordUser,
    dir,
    logSize: () => log.length,
    logSince: (from = 0) => log.slice(from),
    waitLog,
    // Stops the server but keeps its port, keys and user for a later start().
    stop: stopServer,
    // Ends every established connection: stop() leaves them running, as a restarted server does. Kills the
    // throwaway user's per-connection sshd processes (its session and their root monitors) and resolves once
    // none is left; their shells and commands lose their connection with them.
    async killConnections() {
      if (!passwordUser) throw new Error("killConnections needs the tests to run as root (a throwaway user)");
      const pattern = `^sshd: ${passwordUser.name}( |@|$)`;
      const signal = async (program, args) => {
        try {
          await run(program, args);
          return true;
        } catch (e) {
          if (e.code === 1) return false; // no process matched
          throw e;
        }
      };
      await signal("/usr/bin/pkill", ["-KILL", "-u", passwordUser.name, "-x", "sshd"]);
      await signal("/usr/bin/pkill", ["-KILL", "-f", pattern]);
      const deadline = Date.now() + START_LIMIT_MS;
      while (await signal("/usr/bin/pgrep", ["-f", pattern])) {
        if (Date.now() > deadline) throw new Error(`sshd processes of ${passwordUser.name} still run after SIGKILL`);
        await signal("/usr/bin/pkill", ["-KILL", "-f", pattern]);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    },
    // New host keys for the next start(), as a reinstalled server on the same address and port would have.
    renewHostKeys: async () => {
      if (child) throw new Error("renewHostKeys needs the server stopped");
      await makeHostKeys();
    },
    start: async () => {
      if (child) return;
      if (!(await startOnce())) throw new Error(`sshd did not start again on port ${port}: ${log}`);
    },
    // Makes a key pair of `type` ("ed25519", "ecdsa", "rsa") under `folder`, authorises it and returns the
    // private key's path.
    async makeUserKey(type = "ed25519", { folder = path.join(dir, "userkeys"), passphrase = "" } = {}) {
      await mkdir(folder, { recursive: true });
      const key = path.join(folder, `id_${type}_${randomBytes(2).toString("hex")}`);
      const args = ["-q", "-t", type, "-N", passphrase, "-f", key];
      if (type === "rsa") args.push("-b", "2048");
      await run("/usr/bin/ssh-keygen", args);
      await appendFile(authorizedKeys, await readFile(`${key}.pub`));
      return key;
    },
    async close() {
      await stopServer();
      process.removeListener("exit", killOnExit);
      if (sudoFile) await rm(sudoFile, { force: true });
      // forced: sshd's session processes of this user may still be on their way out
      if (passwordUser) await run("/usr/sbin/userdel", ["-f", passwordUser.name]).catch(() => {});
      await rm(dir, { recursive: true, force: true });
    },
  };
}
