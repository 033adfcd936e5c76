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
