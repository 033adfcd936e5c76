import { afterEach, describe, expect, it } from "vitest";

import { hostFetch } from "./http";
import { installInternals, INTERNALS_GLOBAL, type Delivery, type OutgoingCall, type Transport } from "./internals";

// A stand-in for the host's HTTP facility, answering through the same deliveries the real host sends.
function fakeHost(answer: (call: OutgoingCall, deliver: (batch: Delivery[]) => void) => void): OutgoingCall[] {
  const calls: OutgoingCall[] = [];
  let receiver: (batch: Delivery[]) => void = () => {};
  const transport: Transport = {
    // Serialised as the real transports do: channels arrive as their references.
    send(call) {
      const sent = JSON.parse(JSON.stringify(call)) as OutgoingCall;
      calls.push(sent);
      queueMicrotask(() => answer(sent, receiver));
    },
    acknowledge() {},
    onDeliveries(fn) {
      receiver = fn;
    },
  };
  (globalThis as unknown as { window: unknown }).window = globalThis;
  installInternals(transport);
  return calls;
}

afterEach(() => {
  delete (globalThis as Record<string, unknown>)[INTERNALS_GLOBAL];
});

describe("hostFetch", () => {
  it("streams the body the host sends on the channel", async () => {
    const calls = fakeHost((call, deliver) => {
      const p = call.payload as Record<string, unknown>;
      if (call.cmd === "plugin:http|fetch") deliver([{ t: "reply", id: call.id, ok: 7 }]);
      else if (call.cmd === "plugin:http|fetch_send")
        deliver([{ t: "reply", id: call.id, ok: { status: 201, statusText: "Created", url: "https://x/", headers: [["content-type", "text/plain"]], rid: 7 } }]);
      else if (call.cmd === "plugin:http|fetch_read_body") {
        const ch = Number(String(p.onChunk).split(":")[1]);
        deliver([
          { t: "ch", id: ch, msg: { data: btoa("hel") } },
          { t: "ch", id: ch, msg: { data: btoa("lo") } },
          { t: "reply", id: call.id, ok: null },
        ]);
      }
    });
    const r = await hostFetch("https://x/", { method: "post", body: "ping", headers: { "x-a": "1" } });
    expect(r.status).toBe(201);
    expect(r.url).toBe("https://x/");
    expect(r.headers.get("content-type")).toBe("text/plain");
    expect(await r.text()).toBe("hello");
    expect(calls[0].payload).toEqual({ method: "POST", url: "https://x/", headers: [["x-a", "1"]], body: "ping" });
  });

  it("turns a network failure into a TypeError saying Failed to fetch", async () => {
    fakeHost((call, deliver) => {
      if (call.cmd === "plugin:http|fetch") deliver([{ t: "reply", id: call.id, ok: 1 }]);
      else deliver([{ t: "reply", id: call.id, err: "Failed to fetch: Could not connect to server" }]);
    });
    const failure = await hostFetch("http://127.0.0.1:1/").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(TypeError);
    expect((failure as TypeError).message).toContain("Failed to fetch");
  });

  it("rejects at once when already aborted, and sends nothing", async () => {
    const calls = fakeHost(() => {});
    const controller = new AbortController();
    controller.abort();
    await expect(hostFetch("https://x/", { signal: controller.signal })).rejects.toMatchObject({ name: "AbortError" });
    expect(calls).toHaveLength(0);
  });
});
