import { describe, expect, it, vi } from "vitest";
import { createInternals, type Delivery, type OutgoingCall, type Transport } from "./internals";

class LoopTransport implements Transport {
  sent: OutgoingCall[] = [];
  acks: [number, number][] = [];
  acknowledge(channelId: number, units: number) {
    this.acks.push([channelId, units]);
  }
  private receiver: (batch: Delivery[]) => void = () => {};
  // Serialised as the real transports do, so the test sees what the host would read.
  send(call: OutgoingCall) {
    this.sent.push(JSON.parse(JSON.stringify(call)));
  }
  onDeliveries(receiver: (batch: Delivery[]) => void) {
    this.receiver = receiver;
  }
  deliver(...batch: Delivery[]) {
    this.receiver(batch);
  }
}

describe("internals", () => {
  it("resolves and rejects calls by id, in any order, once", async () => {
    const t = new LoopTransport();
    const internals = createInternals(t);
    const a = internals.invoke("ping");
    const b = internals.invoke("Ping", { x: 1 });
    expect(t.sent.map((c) => [c.cmd, c.payload])).toEqual([
      ["ping", {}],
      ["Ping", { x: 1 }],
    ]);
    t.deliver({ t: "reply", id: t.sent[1].id, err: "Command Ping not found" }, { t: "reply", id: t.sent[0].id, ok: "pong" });
    t.deliver({ t: "reply", id: t.sent[0].id, ok: "second answer is ignored" });
    await expect(a).resolves.toBe("pong");
    await expect(b).rejects.toBe("Command Ping not found");
  });

  it("sends channels as references and routes their messages and the global events", async () => {
    const t = new LoopTransport();
    const internals = createInternals(t);
    const channel = internals.createChannel<string>();
    const chunks: string[] = [];
    channel.onmessage = (m) => chunks.push(m);
    void internals.invoke("ssh_shell", { args: { sessionId: "s" }, onData: channel });
    expect(t.sent[0].payload).toEqual({ args: { sessionId: "s" }, onData: `__CHANNEL__:${channel.id}` });

    const closed: unknown[] = [];
    const unlisten = await internals.listen("ssh:shellClosed", (p) => closed.push(p));
    t.deliver({ t: "ch", id: channel.id, msg: "a" }, { t: "ev", name: "ssh:shellClosed", payload: "s" }, { t: "ch", id: channel.id, msg: "b" });
    unlisten();
    t.deliver({ t: "ev", name: "ssh:shellClosed", payload: "late" });
    expect(chunks).toEqual(["a", "b"]);
    expect(closed).toEqual(["s"]);
  });

  it("runs every subscriber of a batch though one throws, and acknowledges closed channels' output", async () => {
    const t = new LoopTransport();
    const internals = createInternals(t);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const bad = internals.createChannel<string>();
    const good = internals.createChannel<string>();
    const closed = internals.createChannel();
    internals.closeChannel(closed);
    const seen: unknown[] = [];
    bad.onmessage = () => {
      throw new Error("boom");
    };
    good.onmessage = (m) => seen.push(m);
    await internals.listen("e", () => {
      throw new Error("boom");
    });
    await internals.listen("e", (p) => seen.push(p));
    t.deliver(
      { t: "ch", id: bad.id, msg: "a" },
      { t: "ev", name: "e", payload: "p" },
      { t: "ch", id: closed.id, msg: "gone" },
      { t: "ch", id: closed.id, msg: "\u00e9" },
      { t: "ch", id: good.id, msg: "b" },
    );
    expect(seen).toEqual(["p", "b"]);
    expect(error).toHaveBeenCalledTimes(2);
    // Acknowledgements made together go as one per channel, after the batch.
    expect(t.acks).toEqual([]);
    internals.acknowledge(good.id, 1);
    internals.acknowledge(good.id, 2);
    await Promise.resolve();
    expect(t.acks).toEqual([
      [closed.id, 5],
      [good.id, 3],
    ]);
    error.mockRestore();
  });
});
