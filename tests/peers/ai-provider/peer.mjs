// A loopback stand-in for the AI providers' chat-completions endpoints: scripted streamed answers, status
// answers, stalls and cut connections, a log of every request as it arrived, and a strict mode that refuses
// malformed conversations the way the real providers do.

import http from "node:http";

// The base paths under which each provider is served.
export const BASE_PATHS = { openai: "/v1", openrouter: "/api/v1", anthropic: "/anthropic/v1" };

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Events of a plain streamed answer: text pieces, then a finish reason, a usage chunk and "[DONE]".
export function textAnswer(pieces, { finish = "stop", usage = { prompt_tokens: 11, completion_tokens: 7 }, done = true } = {}) {
  const events = pieces.map((content) => ({ choices: [{ index: 0, delta: { content } }] }));
  events.push({ choices: [{ index: 0, delta: {}, finish_reason: finish }] });
  if (usage) events.push({ choices: [], usage });
  if (done) events.push("[DONE]");
  return { events };
}

// Events of an answer that calls tools: each call {id, name, args} is sent as deltas in the given order, its
// arguments in pieces of `split` characters.
export function toolAnswer(calls, { split = 5, order, finish = "tool_calls" } = {}) {
  const events = [];
  const indexes = order ?? calls.map((_, i) => i);
  for (const index of indexes) {
    const call = calls[index];
    events.push({ choices: [{ index: 0, delta: { tool_calls: [{ index, id: call.id, type: "function", function: { name: call.name, arguments: "" } }] } }] });
    for (let at = 0; at < call.args.length; at += split) {
      // later deltas repeat the id, which must not replace the first
      const delta = { index, function: { arguments: call.args.slice(at, at + split) } };
      if (call.repeatId) delta.id = call.repeatId;
      events.push({ choices: [{ index: 0, delta: { tool_calls: [delta] } }] });
    }
  }
  events.push({ choices: [{ index: 0, delta: {}, finish_reason: finish }] });
  events.push("[DONE]");
  return { events };
}

function strictProblem(body) {
  const messages = Array.isArray(body?.messages) ? body.messages : [];
  if (messages.length === 0) return "messages must not be empty";
  if (!["system", "developer", "user"].includes(messages[0].role)) return `the first message has role ${messages[0].role}`;
  for (let i = 0; i < messages.length; i++) {
    const m = messages[i];
    if (m.role === "assistant" && Array.isArray(m.tool_calls) && m.tool_calls.length) {
      const answered = new Set();
      let j = i + 1;
      for (; j < messages.length && messages[j].role === "tool"; j++) answered.add(messages[j].tool_call_id);
      for (const call of m.tool_calls) {
        if (!answered.has(call.id)) return `An assistant message with 'tool_calls' must be followed by tool messages responding to each 'tool_call_id'. Missing: ${call.id}`;
      }
    }
    if (m.role === "tool") {
      let k = i - 1;
      while (k >= 0 && messages[k].role === "tool") k--;
      const owner = messages[k];
      const ids = new Set((owner?.role === "assistant" ? owner.tool_calls ?? [] : []).map((c) => c.id));
      if (!ids.has(m.tool_call_id)) return `Invalid parameter: messages with role 'tool' must be a response to a preceding message with 'tool_calls' (${m.tool_call_id})`;
    }
  }
  const schemaProblem = (schema, where) => {
    if (!schema || typeof schema !== "object") return null;
    if (Array.isArray(schema.required)) {
      const props = schema.properties ?? {};
      for (const name of schema.required) if (!(name in props)) return `Invalid schema for ${where}: '${name}' is required but not in properties`;
    }
    for (const [name, sub] of Object.entries(schema.properties ?? {})) {
      const problem = schemaProblem(sub, `${where}.${name}`);
      if (problem) return problem;
    }
    return schema.items ? schemaProblem(schema.items, `${where}[]`) : null;
  };
  for (const tool of body.tools ?? []) {
    const problem = schemaProblem(tool?.function?.parameters, `function '${tool?.function?.name}'`);
    if (problem) return problem;
  }
  return null;
}

// Starts the peer on a free loopback port. `strict` refuses malformed conversations with a 400.
export async function startProviderPeer({ strict = false, host = "127.0.0.1" } = {}) {
  const queue = [];
  const log = [];
  const sockets = new Set();
  const stalled = new Set();

  async function answer(plan, req, res) {
    if (plan.status !== undefined && !plan.events) {
      res.writeHead(plan.status, plan.headers ?? { "content-type": "application/json" });
      res.end(plan.body ?? "");
      return;
    }
    res.writeHead(plan.status ?? 200, { "content-type": "text/event-stream", "cache-control": "no-cache", ...(plan.headers ?? {}) });
    res.flushHeaders();
    const nl = plan.crlf ? "\r\n" : "\n";
    for (const event of plan.events) {
      if (res.destroyed) return;
      if (typeof event === "string") res.write(`data: ${event}${nl}${nl}`);
      else if (event.raw !== undefined) res.write(event.raw);
      else if (event.bytes !== undefined) res.write(Buffer.from(event.bytes));
      else if (event.delayMs !== undefined) await wait(event.delayMs);
      else if (event.until) await event.until; // a promise the test settles once it has seen the earlier events
      else if (event.stall) {
        stalled.add(res);
        return; // never ends; the client must give up
      } else if (event.cut) {
        req.socket.destroy();
        return;
      } else res.write(`data: ${JSON.stringify(event)}${nl}${nl}`);
    }
    res.end();
  }

  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const rawBody = Buffer.concat(chunks).toString("utf8");
      let body = null;
      try {
        body = JSON.parse(rawBody);
      } catch {
        body = null;
      }
      const provider = Object.keys(BASE_PATHS).find((p) => req.url === BASE_PATHS[p] + "/chat/completions") ?? null;
      log.push({ at: Date.now(), method: req.method, path: req.url, provider, headers: req.headers, rawBody, body });
      if (!provider || req.method !== "POST") {
        res.writeHead(404, { "content-type": "text/plain" }).end("no such endpoint");
        return;
      }
      if (strict) {
        const problem = strictProblem(body);
        if (problem) {
          res.writeHead(400, { "content-type": "application/json" });
          res.end(JSON.stringify({ error: { message: problem, type: "invalid_request_error" } }));
          return;
        }
      }
      const plan = queue.shift();
      if (!plan) {
        res.writeHead(500, { "content-type": "text/plain", "x-should-retry": "false" }).end("no scripted answer left");
        return;
      }
      answer(typeof plan === "function" ? plan(body) : plan, req, res).catch(() => req.socket.destroy());
    });
  });
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, host, resolve));
  const { port } = server.address();
  const origin = `http://${host}:${port}`;
  return {
    origin,
    bases: Object.fromEntries(Object.entries(BASE_PATHS).map(([p, path]) => [p, origin + path])),
    log,
    /** Queues answers, one per request, in order; a function answer is called with the request body. */
    script(...answers) {
      queue.push(...answers);
    },
    pending: () => queue.length,
    clear: () => void queue.splice(0),
    async close() {
      for (const res of stalled) res.destroy();
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
