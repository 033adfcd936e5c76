import { describe, expect, it } from "vitest";
import { createEventBus } from "./eventBus";

function recordingBus() {
  const logged: [string, unknown][] = [];
  const bus = createEventBus((message, error) => logged.push([message, error]));
  return { bus, logged };
}

describe("event bus", () => {
  it("calls each handler once, in the order first added, until it is removed", () => {
    const { bus } = recordingBus();
    const seen: string[] = [];
    const a = (x: unknown) => void seen.push(`a${x}`);
    const b = (x: unknown) => void seen.push(`b${x}`);
    bus.on("e", a);
    bus.on("e", b);
    bus.on("e", a);
    bus.emit("e", 1);
    bus.off("e", a);
    bus.emit("e", 2);
    bus.emit("nobody", 3);
    expect(seen).toEqual(["a1", "b1", "b2"]);
  });

  it("logs a throwing or rejecting handler and still runs the rest", async () => {
    const { bus, logged } = recordingBus();
    const seen: string[] = [];
    const boom = new Error("boom");
    bus.on("sftp:directory_listed", () => {
      throw boom;
    });
    bus.on("sftp:directory_listed", () => Promise.reject("late"));
    bus.on("sftp:directory_listed", () => void seen.push("third"));
    expect(() => bus.emit("sftp:directory_listed", {})).not.toThrow();
    expect(seen).toEqual(["third"]);
    await Promise.resolve();
    await Promise.resolve();
    expect(logged).toEqual([
      ["[plugin:sftp:directory_listed] handler error:", boom],
      ["[plugin:sftp:directory_listed] handler error:", "late"],
    ]);
  });
});
