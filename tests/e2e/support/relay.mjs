// Relays a tesmoro-headless process to a page in Chromium over a loopback WebSocket, so end-to-end tests
// drive the real dispatcher from a real browser. Only the page that presents this launch's token, from this
// relay's own origin, is let through.

import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { readFile } from "node:fs/promises";
import http from "node:http";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";
import { WebSocketServer } from "ws";

const here = path.dirname(fileURLToPath(import.meta.url));
export const PAGES_DIR = path.join(here, "..", "pages");

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".woff2": "font/woff2",
};

function headlessPath() {
  const p = process.env.TESMORO_HEADLESS;
  if (!p) throw new Error("TESMORO_HEADLESS is not set (ctest sets it to build/bin/tesmoro-headless)");
  return p;
}

// Starts the headless host with HOME=home and serves `pagesDir` on a free loopback port.
// Resolves to { url, origin, token, child, lines, calls, close }.
// `refuse` names commands the relay answers itself as a backend without them would, so a test can show the
// page coping with an older backend.
export async function startRelay({ home, env = {}, pagesDir = PAGES_DIR, refuse = [] } = {}) {
  const token = randomBytes(24).toString("hex");
  const childEnv = { ...process.env, HOME: home, ...env };
  delete childEnv.XDG_DATA_HOME;
  if (env.XDG_DATA_HOME) childEnv.XDG_DATA_HOME = env.XDG_DATA_HOME;
  const child = spawn(headlessPath(), [], { env: childEnv, stdio: ["pipe", "pipe", "inherit"] });
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));

  let client = null;
  const backlog = [];
  const lines = [];  // every line the host wrote, for assertions
  const calls = [];  // every call the page sent ({id, cmd, payload}), for assertions on host-function calls
  readline.createInterface({ input: child.stdout }).on("line", (line) => {
    lines.push(line);
    if (client) client.send(line);
    else backlog.push(line);
  });

  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const rel = url.pathname === "/" ? "index.html" : decodeURIComponent(url.pathname.slice(1));
    const file = path.resolve(pagesDir, rel);
    if (!file.startsWith(pagesDir + path.sep)) {
      res.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, { "content-type": CONTENT_TYPES[path.extname(file)] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  const origin = `http://127.0.0.1:${port}`;

  const wss = new WebSocketServer({ noServer: true });
  server.on("upgrade", (req, socket, head) => {
    const url = new URL(req.url, origin);
    const allowed =
      url.pathname === "/bridge" &&
      url.searchParams.get("token") === token &&
      req.headers.origin === origin &&
      client === null;
    if (!allowed) {
      socket.end("HTTP/1.1 403 Forbidden\r\n\r\n");
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      client = ws;
      for (const line of backlog.splice(0)) ws.send(line);
      ws.on("message", (data) => {
        const text = data.toString("utf8");
        let msg;
        try {
          msg = JSON.parse(text);
        } catch {
          return;
        }
        if (msg && msg.t === "call") calls.push({ id: msg.id, cmd: msg.cmd, payload: msg.payload });
        if (msg && msg.t === "call" && refuse.includes(msg.cmd)) {
          const reply = JSON.stringify({ t: "reply", id: msg.id, err: `Command ${msg.cmd} not found` });
          lines.push(reply);
          ws.send(reply);
          return;
        }
        if (msg && (msg.t === "call" || msg.t === "asset")) child.stdin.write(JSON.stringify(msg) + "\n");
        // The page's acknowledgements of shell output, as it sent them: the host counts them per channel.
        if (msg && msg.t === "ack") child.stdin.write(JSON.stringify(msg) + "\n");
      });
      ws.on("close", () => {
        if (client === ws) client = null;
      });
    });
  });

  async function close() {
    for (const ws of wss.clients) ws.terminate();
    await new Promise((resolve) => server.close(resolve));
    child.stdin.end();
    const timer = setTimeout(() => child.kill("SIGKILL"), 10_000);
    const status = await exited;
    clearTimeout(timer);
    return status;
  }

  return { url: `${origin}/index.html#token=${token}`, origin, token, child, lines, calls, close };
}
