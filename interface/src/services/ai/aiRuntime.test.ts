import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { warmupTokenEncoder } from "../../lib/ai/tokens";
import { scriptTransport, sseResponse, toolEvents, textEvents } from "../../lib/ai/testSupport";
import { createAiRuntime, runRuntimeTurn, type RuntimeEvent, type RuntimeTurnRequest } from "./aiRuntime";

let restore: (() => void) | null = null;
// The runtime loads the turn loop on first use and builds the token encoder: seconds on a busy machine. Paid
// here, they cannot push the first turn past the per-test limit and leave it running into the next test's script.
beforeAll(async () => {
  await import("../../lib/ai/turnLoop");
  warmupTokenEncoder();
}, 60_000);
afterEach(() => {
  restore?.();
  restore = null;
});

const request: RuntimeTurnRequest = {
  provider: "openai",
  modelId: "gpt-4o",
  chatMode: "agent",
  messages: [{ kind: "user", content: "q" }],
  system: null,
  iterCap: 4,
  agentSessionId: "s",
  askFileSessionId: null,
  askRunCommandAvailable: false,
};

function until(events: RuntimeEvent[], type: RuntimeEvent["type"]): Promise<void> {
  return new Promise((resolve) => {
    const tick = () => (events.some((e) => e.type === type) ? resolve() : setTimeout(tick, 1));
    tick();
  });
}

describe("page runtime", () => {
  it("a missing key ends the turn with a turn_error and nothing else", async () => {
    const runtime = createAiRuntime(async () => null);
    const events: RuntimeEvent[] = [];
    runtime.onEvent((e) => events.push(e));
    await runtime.startTurn(request);
    await until(events, "turn_error");
    expect(events.map((e) => e.type)).toEqual(["status", "turn_error"]);
    expect(events[1]).toMatchObject({ error: "No API key configured for openai." });
  });

  it.each([
    ["User cancelled the command.", "cancelled"],
    ["User denied: not allowed", "cancelled"],
    ["Error: boom", "error"],
    ["x".repeat(5000), "resolved"],
  ])("a tool output %s… is reported %s, cut to 2000 characters, and handed whole to the loop", async (output, status) => {
    const s = scriptTransport([sseResponse(toolEvents([{ id: "c1", name: "think", args: '{"thought":"t"}' }])), sseResponse(textEvents("done"))]);
    restore = s.restore;
    const runtime = createAiRuntime(async () => "k");
    const events: RuntimeEvent[] = [];
    runtime.onEvent((e) => events.push(e));
    const result = await runRuntimeTurn(runtime, { request, runTool: async () => output, appendAssistantChunk: () => {} });
    const reported = events.find((e) => e.type === "tool_result");
    expect(reported).toMatchObject({ status, output: output.slice(0, 2000) });
    expect(result.appendedMessages.find((m) => m.role === "tool")!.content).toBe(output);
  });

  it("resolveTool answers once; abortTurn of a finished turn answers false; an abort rejects the pending call", async () => {
    const s = scriptTransport([sseResponse(toolEvents([{ id: "c1", name: "think", args: '{"thought":"t"}' }]))]);
    restore = s.restore;
    const runtime = createAiRuntime(async () => "k");
    const events: RuntimeEvent[] = [];
    runtime.onEvent((e) => events.push(e));
    const controller = new AbortController();
    let toolCalled!: () => void;
    const called = new Promise<void>((r) => (toolCalled = r));
    const turn = runRuntimeTurn(runtime, {
      request,
      runTool: () => {
        toolCalled();
        return new Promise(() => {});
      },
      appendAssistantChunk: () => {},
      abortSignal: controller.signal,
    });
    await called;
    const call = events.find((e) => e.type === "tool_call")!;
    controller.abort();
    await expect(turn).rejects.toHaveProperty("name", "AbortError");
    expect(events.filter((e) => e.type === "status" && e.status === "aborted")).toHaveLength(1);
    expect(await runtime.resolveTool({ turnId: call.turnId, toolCallId: "c1", output: "late" })).toBe(false);
    expect(await runtime.abortTurn(call.turnId)).toBe(false);
    await until(events, "turn_complete");
    expect(events.some((e) => e.type === "turn_error")).toBe(false);
  });
});

describe("sub-agent coordinator", () => {
  it("shares identical running tasks, caps spawns, and normalises the result", async () => {
    const { createAgentRuntimeCoordinator } = await import("./subagentCoordinator");
    let release!: (text: string) => void;
    const spawns: string[] = [];
    const coordinator = createAgentRuntimeCoordinator({
      maxSubagentsPerTurn: 3,
      spawn: (r) => {
        spawns.push(r.task);
        return r.task === "slow" ? new Promise((resolve) => (release = resolve)) : Promise.resolve(`done ${r.task}\nsaw /etc/hosts`);
      },
    });
    const task = (t: string) => ({ task: t, mode: "read-only" as const, budget: 4 });
    const first = coordinator.run(task("slow"));
    const twin = coordinator.run(task(" slow "));
    expect(await coordinator.run(task("  "))).toBe("Error: task is required.");
    await coordinator.run(task("b"));
    const c = JSON.parse(await coordinator.run(task("c")));
    expect(c).toEqual({ status: "completed", summary: "done c\nsaw /etc/hosts", findings: ["done c", "saw /etc/hosts"], touchedPaths: ["/etc/hosts"] });
    expect(await coordinator.run(task("d"))).toBe("Error: sub-agent spawn limit reached for this turn.");
    release("Error: broke");
    expect(JSON.parse(await first).status).toBe("failed");
    expect(await twin).toBe(await first);
    expect(spawns).toEqual(["slow", "b", "c"]);
  });
});
