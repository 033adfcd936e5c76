import { describe, expect, it } from "vitest";
import type { HostCalls, HttpBodyChunk, HttpRequestConfig } from "./hostCalls";
import { createHostFetch } from "./httpFetch";

const b64 = (text: string) => btoa(text);

// A host whose HTTP facility answers from a script: one response head and its body chunks.
function scriptedHost(options: { status?: number; chunks?: string[]; failSend?: string; failRead?: string; holdRead?: boolean } = {}) {
  const log: string[] = [];
  const configs: HttpRequestConfig[] = [];
  const chunks = [...(options.chunks ?? [])];
  let releaseRead: (() => void) | null = null;
  const host = {
    async httpFetch(config: HttpRequestConfig) {
      configs.push(config);
      log.push("fetch");
      return 1;
    },
    async httpSend(rid: number) {
      log.push(`send ${rid}`);
      if (options.failSend) throw options.failSend;
      return { status: options.status ?? 200, statusText: "OK", url: configs[0].url, headers: [["content-type", "text/plain"]], rid: 2 };
    },
    async httpReadBody(rid: number): Promise<HttpBodyChunk> {
      log.push(`read ${rid}`);
      if (options.failRead) throw options.failRead;
      if (options.holdRead) await new Promise<void>((resolve) => (releaseRead = resolve));
      const next = chunks.shift();
      return next === undefined ? { b64: "", done: true } : { b64: b64(next), done: false };
    },
    async httpCancel(rid: number) {
      log.push(`cancel ${rid}`);
    },
    async httpCancelBody(rid: number) {
      log.push(`cancel body ${rid}`);
    },
  } as unknown as HostCalls;
  return { host, log, configs, release: () => releaseRead?.() };
}

describe("fetch through the host", () => {
  it("sends the request's method, headers and body, and streams the body back", async () => {
    const { host, log, configs } = scriptedHost({ chunks: ["hel", "lo"] });
    const response = await createHostFetch(host)("https://api.example.test/v1/chat", {
      method: "POST",
      headers: { Authorization: "Bearer k", "Content-Type": "application/json" },
      body: '{"q":1}',
    });
    expect(configs).toEqual([
      {
        method: "POST",
        url: "https://api.example.test/v1/chat",
        headers: [
          ["authorization", "Bearer k"],
          ["content-type", "application/json"],
        ],
        data: b64('{"q":1}'),
      },
    ]);
    expect([response.status, response.ok, response.url, response.headers.get("content-type")]).toEqual([
      200,
      true,
      "https://api.example.test/v1/chat",
      "text/plain",
    ]);
    expect(await response.text()).toBe("hello");
    expect(log).toEqual(["fetch", "send 1", "read 2", "read 2", "read 2"]);
  });

  it("surfaces host failures as the network error fetch users expect", async () => {
    const send = scriptedHost({ failSend: "connection refused" });
    await expect(createHostFetch(send.host)("https://x.test/")).rejects.toThrow(new TypeError("Failed to fetch: connection refused"));
    const read = scriptedHost({ failRead: "connection reset" });
    const response = await createHostFetch(read.host)("https://x.test/");
    await expect(response.text()).rejects.toThrow("Failed to fetch: connection reset");
  });

  it("aborts before sending, and cancels the body when aborted while reading", async () => {
    const early = scriptedHost();
    const aborted = new AbortController();
    aborted.abort();
    await expect(createHostFetch(early.host)("https://x.test/", { signal: aborted.signal })).rejects.toMatchObject({ name: "AbortError" });
    expect(early.log).toEqual([]);

    const late = scriptedHost({ chunks: ["a"], holdRead: true });
    const controller = new AbortController();
    const response = await createHostFetch(late.host)("https://x.test/", { signal: controller.signal });
    const reading = response.text();
    controller.abort();
    late.release();
    await expect(reading).rejects.toMatchObject({ name: "AbortError" });
    expect(late.log).toContain("cancel body 2");
  });

  it("gives no body for 204 and releases the host's body at once", async () => {
    const { host, log } = scriptedHost({ status: 204 });
    const response = await createHostFetch(host)("https://x.test/", { method: "DELETE" });
    expect(response.status).toBe(204);
    expect(response.body).toBeNull();
    expect(log).toEqual(["fetch", "send 1", "cancel body 2"]);
  });
});
