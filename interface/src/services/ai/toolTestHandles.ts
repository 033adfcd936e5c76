// What the browser tests call to run real tool calls on a live session: runners made by id, their chat
// messages, the confirmation queue, and a clock the test moves by hand.

import { readAgentSettings } from "../../lib/agentSettings/agentSettings";
import type { ToolDisplayMsg } from "../../lib/ai/conversation";
import type { GuardClock } from "../../lib/ai/tools/guards";
import { resetToolCircuitBreakers } from "../../lib/ai/tools/guards";
import type { ToolRunner } from "../../lib/ai/toolLoopSupport";
import { runRuntimeTurn, type AiRuntime, type RuntimeTurnRequest } from "./aiRuntime";
import { pendingCommands, pendingQuestions, resolveCommandConfirmation, resolveQuestion } from "./confirmations";
import { gatherSessionFacts } from "./sessionFacts";
import { createToolRunner } from "./toolRunner";

export { readStoredTasks } from "../../lib/ai/tools/taskStore";
export { invalidateMcpToolCache } from "./mcpClient";
export { execViaSshChannel } from "./execViaSshChannel";
export { pendingCommands, pendingQuestions, resolveCommandConfirmation, resolveQuestion, resetToolCircuitBreakers };

/** A clock that moves only when the test says so. */
class ManualClock implements GuardClock {
  private time = 0;
  private timers: { at: number; fn: () => void; id: number }[] = [];
  private next = 0;
  now() {
    return this.time;
  }
  setTimer(fn: () => void, ms: number) {
    const id = this.next++;
    this.timers.push({ at: this.time + Math.max(0, ms), fn, id });
    return () => void (this.timers = this.timers.filter((t) => t.id !== id));
  }
  advance(ms: number) {
    const end = this.time + ms;
    for (;;) {
      this.timers.sort((a, b) => a.at - b.at);
      const due = this.timers[0];
      if (!due || due.at > end) break;
      this.timers.shift();
      this.time = due.at;
      due.fn();
    }
    this.time = end;
  }
  pending() {
    return this.timers.map((t) => t.at - this.time);
  }
}

interface TestRunner {
  run: ToolRunner;
  messages: ToolDisplayMsg[];
  clock: ManualClock | null;
  controller: AbortController;
}

const runners = new Map<string, TestRunner>();
let count = 0;

export interface TestRunnerOptions {
  sessionId: string;
  conversationId?: string;
  cwdHint?: string | null;
  manualClock?: boolean;
}

/** Makes a runner on a live session (its home and directory from the session facts, as a send gets them);
 *  answers its id. */
export async function createTestRunner(options: TestRunnerOptions): Promise<string> {
  const id = `runner-${++count}`;
  const messages: ToolDisplayMsg[] = [];
  const clock = options.manualClock ? new ManualClock() : null;
  const controller = new AbortController();
  const target = { sessionId: options.sessionId, cwdHint: options.cwdHint ?? null, hostLabel: "Test host" };
  const facts = await gatherSessionFacts({ agentTarget: target });
  const run = createToolRunner({
    conversationId: options.conversationId ?? `conv-${id}`,
    agentTarget: target,
    maxOutputChars: () => readAgentSettings().maxOutputChars,
    remoteHome: facts.remoteHome,
    workingDirectory: facts.workingDirectory,
    abortSignal: controller.signal,
    clock: clock ?? undefined,
    env: {
      appendToolResult: (m) => void messages.push(m),
      hostLabelFor: () => "Test host",
      settings: () => readAgentSettings(),
      signal: controller.signal,
      sleep: (ms) => new Promise((resolve) => setTimeout(resolve, clock ? 0 : ms)),
    },
  });
  runners.set(id, { run, messages, clock, controller });
  return id;
}

function runner(id: string): TestRunner {
  const r = runners.get(id);
  if (!r) throw new Error(`no test runner ${id}`);
  return r;
}

export function runTool(id: string, name: string, input: Record<string, unknown>, toolCallId?: string): Promise<string> {
  return runner(id).run(name, input, { toolCallId });
}

export function toolMessages(id: string): ToolDisplayMsg[] {
  return runner(id).messages;
}

export function advanceClock(id: string, ms: number): void {
  runner(id).clock?.advance(ms);
}

export function clockTimers(id: string): number[] {
  return runner(id).clock?.pending() ?? [];
}

export function abortRunner(id: string): void {
  runner(id).controller.abort();
}

/** One provider turn whose tool calls this runner answers. */
export function runTurnWithRunner(id: string, request: RuntimeTurnRequest) {
  const runtime = window.api!.aiRuntime as unknown as AiRuntime;
  return runRuntimeTurn(runtime, { request, runTool: runner(id).run, appendAssistantChunk: () => {} });
}
