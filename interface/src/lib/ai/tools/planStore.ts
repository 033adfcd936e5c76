// Stored plan records, read for the /context command. Nothing in the program writes them; records come from
// older versions and other devices, so every member is checked.

import { browserPageHost, type PageHost } from "../../pageStorage";
import { safeParseJson } from "./taskStore";

export const PLANS_KEY = "tesmoro.agentRuntime.plans.v1";
export const OLD_PLANS_KEY = "tesmoro.claudeCompat.plans.v1";

export type PlanPhase = "idle" | "interview" | "draft" | "finalized" | "executing" | "blocked";
const PHASES: readonly PlanPhase[] = ["idle", "interview", "draft", "finalized", "executing", "blocked"];

export interface StoredPlanSummary {
  slug: string;
  title: string;
  phase: PlanPhase;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown) => (typeof v === "string" ? v : "");

function readMap(host: PageHost, key: string): Record<string, unknown> {
  const parsed = safeParseJson<unknown>(host.storage?.getItem(key), {});
  return isObject(parsed) ? parsed : {};
}

function loadMap(host: PageHost): Record<string, unknown> {
  const map = readMap(host, PLANS_KEY);
  if (Object.keys(map).length) return map;
  const old = readMap(host, OLD_PLANS_KEY);
  if (Object.keys(old).length) {
    try {
      host.storage?.setItem(PLANS_KEY, JSON.stringify(old));
    } catch {
      // read again from the older key next time
    }
  }
  return old;
}

function titleOf(content: string, stored: string): string {
  const lines = content.split("\n").map((l) => l.trim());
  const heading = lines.find((l) => /^# /.test(l));
  if (heading) return heading.slice(2).trim();
  const goal = lines.findIndex((l) => /^#{1,2}\s*goal\s*$/i.test(l));
  const afterGoal = goal >= 0 ? lines.slice(goal + 1).find((l) => l !== "") : undefined;
  if (afterGoal) return afterGoal.slice(0, 80);
  const first = lines.find((l) => l !== "");
  return first ? first.slice(0, 80) : stored || "Saved plan";
}

export function readStoredPlan(conversationId: string, host: PageHost = browserPageHost(), now: Date = new Date()): StoredPlanSummary | null {
  if (!conversationId) return null;
  const record = loadMap(host)[conversationId];
  if (!isObject(record)) return null;
  const content = (text(record.content) || text(record.title)).trim();
  const storedPhase = PHASES.find((p) => p === record.phase);
  const parsedPhase: PlanPhase = /^<clarification_needed>/i.test(content) ? "interview" : "finalized";
  return {
    slug: text(record.slug) || `plan-${now.toISOString().slice(0, 10)}-${conversationId.slice(0, 8)}`,
    title: content ? titleOf(content, text(record.title)) : text(record.title) || "Saved plan",
    phase: storedPhase ?? parsedPhase,
  };
}
