// tesmoro-headless run once on a HOME with a list of calls, for preparing a HOME before a test opens it.

import { spawn } from "node:child_process";
import readline from "node:readline";

// Runs tesmoro-headless once on `home` with these calls in order; resolves to their replies ({ok} or {err}).
export async function runHeadless(home, calls, env = {}, headless = process.env.TESMORO_HEADLESS) {
  if (!headless) throw new Error("TESMORO_HEADLESS is not set (ctest sets it to build/bin/tesmoro-headless)");
  const childEnv = { ...process.env, HOME: home, ...env };
  delete childEnv.XDG_DATA_HOME;
  const child = spawn(headless, [], { env: childEnv, stdio: ["pipe", "pipe", "inherit"] });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const replies = new Map();
  const waiting = new Map();
  readline.createInterface({ input: child.stdout }).on("line", (line) => {
    let msg;
    try {
      msg = JSON.parse(line);
    } catch {
      return;
    }
    if (msg?.t !== "reply") return;
    replies.set(msg.id, msg);
    waiting.get(msg.id)?.(msg);
  });
  const out = [];
  try {
    for (const [i, [cmd, payload]] of calls.entries()) {
      const id = i + 1;
      const reply = new Promise((resolve) => {
        if (replies.has(id)) resolve(replies.get(id));
        else waiting.set(id, resolve);
      });
      child.stdin.write(JSON.stringify({ t: "call", id, cmd, payload: payload ?? {} }) + "\n");
      const msg = await reply;
      out.push("ok" in msg ? { ok: msg.ok } : { err: msg.err });
    }
  } finally {
    child.stdin.end();
    const timer = setTimeout(() => child.kill("SIGKILL"), 10_000);
    await exited;
    clearTimeout(timer);
  }
  return out;
}

