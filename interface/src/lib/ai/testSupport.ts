// Test seams for the provider client: scripted responses instead of the network, recorded waits instead of
// timers, and an in-memory page storage.

import { memoryPageHost } from "../pageStorage";
import { setProviderTransport } from "./transport";

export type Scripted = Response | (() => Response) | Error;

export function sseResponse(events: readonly (object | string)[], init: ResponseInit = {}): Response {
  const text = events.map((e) => `data: ${typeof e === "string" ? e : JSON.stringify(e)}\n\n`).join("");
  return new Response(text, { status: 200, headers: { "content-type": "text/event-stream" }, ...init });
}

export function textEvents(text: string, finish = "stop"): object[] {
  return [{ choices: [{ delta: { content: text } }] }, { choices: [{ delta: {}, finish_reason: finish }] }];
}

export function toolEvents(calls: { id: string; name: string; args: string }[]): object[] {
  return [
    ...calls.map((c, index) => ({ choices: [{ delta: { tool_calls: [{ index, id: c.id, function: { name: c.name, arguments: c.args } }] } }] })),
    { choices: [{ delta: {}, finish_reason: "tool_calls" }] },
  ];
}

/** Installs a scripted transport; answers the requests it saw, the waits it was asked for and a restore. */
export function scriptTransport(answers: Scripted[], storage: Record<string, string> = {}) {
  const requests: { url: string; init: RequestInit; body: Record<string, unknown> | null }[] = [];
  const waits: number[] = [];
  const host = memoryPageHost(storage);
  const restore = setProviderTransport({
    fetch: async (url, init) => {
      let body: Record<string, unknown> | null = null;
      try {
        body = JSON.parse(String(init.body));
      } catch {
        body = null;
      }
      requests.push({ url, init, body });
      const next = answers.shift();
      if (!next) throw new Error("no scripted answer left");
      if (next instanceof Error) throw next;
      return typeof next === "function" ? next() : next;
    },
    sleep: async (ms, signal) => {
      waits.push(ms);
      if (signal?.aborted) throw new DOMException("The operation was aborted.", "AbortError");
    },
    random: () => 0,
    pageHost: () => host,
  });
  return { requests, waits, host, restore };
}
