import { describe, expect, it } from "vitest";
import { ChannelRegistry } from "./channel";

describe("channels", () => {
  it("serialise as the channel reference the backend reads", () => {
    const registry = new ChannelRegistry();
    const a = registry.create();
    const b = registry.create();
    expect(JSON.stringify({ args: { sessionId: "s" }, onData: a })).toBe(
      `{"args":{"sessionId":"s"},"onData":"__CHANNEL__:${a.id}"}`,
    );
    expect(b.id).not.toBe(a.id);
  });

  it("route deliveries to their channel in order and drop them once closed", () => {
    const registry = new ChannelRegistry();
    const channel = registry.create<string>();
    const seen: string[] = [];
    channel.onmessage = (m) => seen.push(m);
    registry.deliver(channel.id, "one");
    registry.deliver(channel.id + 100, "elsewhere");
    registry.deliver(channel.id, "two");
    registry.close(channel.id);
    registry.deliver(channel.id, "late");
    expect(seen).toEqual(["one", "two"]);
    expect(registry.size).toBe(0);
  });
});

describe("id bases", () => {
  it("two page loads start their channels at different random ids inside the hosts' 32-bit range", () => {
    const bases = new Set(Array.from({ length: 50 }, () => new ChannelRegistry().create().id));
    expect(bases.size).toBeGreaterThan(45);
    for (const id of bases) expect(id >= 1 && id + 1_000_000 < 2 ** 32).toBe(true);
  });
});
