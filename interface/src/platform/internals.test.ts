import { describe, expect, it } from "vitest";
import { createInternals, type Delivery, type OutgoingCall, type Transport } from "./internals";

class LoopTransport implements Transport {
  sent: OutgoingCall[] = [];
  private receiver: (batch: Delivery[]) => void = () => {};
  send(call: OutgoingCall) {
    this.sent.push(call);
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
});
