// The provider catalogue: providers and their models, base addresses, output caps, context windows, prices
// and the page-wide session cost.

import type { PageHost } from "../pageStorage";
import { transport } from "./transport";

export type ProviderId = "anthropic" | "openai" | "openrouter";
export const ALL_PROVIDER_IDS: readonly ProviderId[] = ["anthropic", "openai", "openrouter"];

export interface ProviderModel {
  id: string;
  label: string;
}
export interface ProviderDef {
  label: string;
  models: ProviderModel[];
  description?: string;
}
export type OpenRouterModel = ProviderModel;

export const OPENROUTER_MODELS_KEY = "tesmoro.v2.openrouterModels";
export const OPENROUTER_MODELS_EVENT = "tesmoro-openrouter-models-changed";
const DEFAULT_OPENROUTER_MODELS: OpenRouterModel[] = [
  { id: "google/gemini-2.0-flash-001", label: "Gemini 2.0 Flash" },
  { id: "meta-llama/llama-3.3-70b-instruct", label: "Llama 3.3 70B" },
  { id: "anthropic/claude-sonnet-4-5", label: "Claude Sonnet 4.5" },
];

/** The stored OpenRouter list when it is a non-empty array (elements unchecked), else the defaults. */
export function readOpenRouterModels(host: PageHost = transport().pageHost()): OpenRouterModel[] {
  try {
    const raw = host.storage?.getItem(OPENROUTER_MODELS_KEY);
    if (raw != null) {
      const parsed: unknown = JSON.parse(raw);
      if (Array.isArray(parsed) && parsed.length > 0) return parsed as OpenRouterModel[];
    }
  } catch {
    // unreadable: the defaults
  }
  return DEFAULT_OPENROUTER_MODELS.map((m) => ({ ...m }));
}

export function saveOpenRouterModels(models: OpenRouterModel[], host: PageHost = transport().pageHost()): void {
  host.storage?.setItem(OPENROUTER_MODELS_KEY, JSON.stringify(models));
  host.notify(OPENROUTER_MODELS_EVENT);
}

export function buildProviders(host: PageHost = transport().pageHost()): Record<ProviderId, ProviderDef> {
  return {
    anthropic: {
      label: "Anthropic",
      models: [
        { id: "claude-opus-4-7", label: "Claude Opus 4.7" },
        { id: "claude-sonnet-4-6", label: "Claude Sonnet 4.6" },
        { id: "claude-opus-4-6", label: "Claude Opus 4.6" },
        { id: "claude-haiku-4-5-20251001", label: "Claude Haiku 4.5" },
      ],
    },
    openai: {
      label: "OpenAI",
      models: [
        { id: "gpt-5.5", label: "GPT-5.5" },
        { id: "gpt-5.5-thinking", label: "GPT-5.5 Thinking" },
        { id: "gpt-4.1", label: "GPT-4.1" },
        { id: "gpt-4.1-mini", label: "GPT-4.1 mini" },
        { id: "gpt-4o", label: "GPT-4o" },
        { id: "gpt-4o-mini", label: "GPT-4o mini" },
        { id: "o3-mini", label: "o3-mini" },
        { id: "o1", label: "o1" },
        { id: "o1-mini", label: "o1-mini" },
      ],
    },
    openrouter: {
      label: "OpenRouter",
      models: readOpenRouterModels(host),
      description: "Supports claude-opus-4-7, claude-sonnet-4-6 and many other models via OpenRouter API",
    },
  };
}

// Base addresses: built-in defaults, each replaceable by the page-storage setting below (a JSON object with
// any of the members openai, openrouter, anthropic and appUrl).
export const PROVIDER_ENDPOINTS_KEY = "tesmoro.aiProviderEndpoints";
export interface ProviderEndpoints {
  openai: string;
  openrouter: string;
  anthropic: string;
  /** The application's web address, sent to OpenRouter as "HTTP-Referer". */
  appUrl: string;
}
export const DEFAULT_PROVIDER_ENDPOINTS: ProviderEndpoints = {
  openai: "https://api.openai.com/v1",
  openrouter: "https://openrouter.ai/api/v1",
  anthropic: "https://api.anthropic.com/v1",
  appUrl: "https://tesmoro.app",
};

function isHttpUrl(value: unknown): value is string {
  return typeof value === "string" && /^https?:\/\/[^\s]+$/i.test(value);
}

export function readProviderEndpoints(host: PageHost = transport().pageHost()): ProviderEndpoints {
  const endpoints = { ...DEFAULT_PROVIDER_ENDPOINTS };
  try {
    const raw = host.storage?.getItem(PROVIDER_ENDPOINTS_KEY);
    const stored: unknown = raw == null ? null : JSON.parse(raw);
    if (stored && typeof stored === "object") {
      for (const key of Object.keys(endpoints) as (keyof ProviderEndpoints)[]) {
        const value = (stored as Record<string, unknown>)[key];
        if (isHttpUrl(value)) endpoints[key] = value.replace(/\/+$/, "");
      }
    }
  } catch {
    // unreadable: the defaults
  }
  return endpoints;
}

/** The base every request for `provider` goes to: each provider's own, so a key never leaves for another
 *  provider's address. */
export function providerBaseUrl(provider: ProviderId, host?: PageHost): string {
  return readProviderEndpoints(host)[provider];
}

export function chatCompletionsUrl(baseUrl: string): string {
  return baseUrl + "/chat/completions";
}

// Output caps in tokens, in table order.
export const MODEL_MAX_OUTPUT: readonly [string, number][] = [
  ["gpt-5.5", 128000],
  ["gpt-4o", 16384],
  ["gpt-4o-mini", 16384],
  ["gpt-4.1", 32768],
  ["gpt-4.1-mini", 32768],
  ["o1", 100000],
  ["o3-mini", 100000],
  ["o4-mini", 100000],
];

/** max_tokens for a raised limit: the first cap whose key is the model id or "key-" begins it. */
export function cappedMaxTokens(modelId: string, limit: number): number {
  const entry = MODEL_MAX_OUTPUT.find(([key]) => key === modelId || modelId.startsWith(key + "-"));
  return entry ? Math.min(limit, entry[1]) : limit;
}

/** The raised output limit after a cut-off answer: min(65536, first cap whose key the id contains, else 16384). */
export function raisedOutputLimit(modelId: string): number {
  const entry = MODEL_MAX_OUTPUT.find(([key]) => modelId.includes(key));
  return Math.min(65536, entry ? entry[1] : 16384);
}

export function isReasoningModel(modelId: string): boolean {
  return modelId.startsWith("o1") || modelId.startsWith("o3");
}

const CONTEXT_WINDOWS: readonly [string[], number][] = [
  [["claude-opus-4-7", "claude"], 200000],
  [["gpt-5.5", "gpt-4.1"], 1047576],
  [["o4-mini", "o3", "o1"], 200000],
  [["gpt-4o", "gpt-4-turbo", "gpt-4-1106", "gpt-4-0125"], 128000],
  [["gpt-4"], 8192],
  [["gpt-3.5-turbo-16k", "gpt-3.5"], 16385],
  [["mistral-large", "mistral-medium"], 128000],
  [["mistral", "mixtral"], 32768],
  [["gemma"], 8192],
  [["deepseek-v3", "deepseek-r1"], 131072],
  [["deepseek"], 16384],
  [["qwen2.5", "qwen-2.5"], 131072],
  [["qwen"], 32768],
  [["llama3-8b"], 8192],
  [["llama3-70b"], 128000],
  [["llama-3"], 128000],
  [["command-r"], 128000],
  [["phi-3-mini"], 4096],
  [["phi-3"], 128000],
  [["gemini-1.5-pro"], 2097152],
  [["gemini"], 1048576],
];

export function getContextWindowForModel(modelId: string): number {
  const id = modelId.toLowerCase();
  for (const [needles, window] of CONTEXT_WINDOWS) if (needles.some((n) => id.includes(n))) return window;
  return 128000;
}

interface Pricing {
  input: number;
  output: number;
  cacheRead?: number;
  cacheWrite?: number;
}
const p = (input: number, output: number, cacheRead?: number, cacheWrite?: number): Pricing => ({ input, output, cacheRead, cacheWrite });
export const MODEL_PRICING: readonly [string, Pricing][] = [
  ["claude-opus-4-7", p(15, 75, 1.5, 18.75)],
  ["claude-opus-4", p(15, 75, 1.5, 18.75)],
  ["claude-sonnet-4", p(3, 15, 0.3, 3.75)],
  ["claude-haiku-4", p(0.8, 4, 0.08, 1)],
  ["claude-3-opus", p(15, 75, 1.5, 18.75)],
  ["claude-3-5-sonnet", p(3, 15, 0.3, 3.75)],
  ["claude-3-5-haiku", p(0.8, 4, 0.08, 1)],
  ["claude-3-sonnet", p(3, 15)],
  ["claude-3-haiku", p(0.25, 1.25)],
  ["gpt-5.5-thinking", p(5, 30)],
  ["gpt-5.5", p(5, 30)],
  ["gpt-4.1-mini", p(0.4, 1.6)],
  ["gpt-4.1", p(2, 8)],
  ["gpt-4o-mini", p(0.15, 0.6)],
  ["gpt-4o", p(2.5, 10)],
  ["o4-mini", p(1.1, 4.4)],
  ["o3-mini", p(1.1, 4.4)],
  ["o1-mini", p(3, 12)],
  ["o1", p(15, 60)],
];
export const FALLBACK_PRICING: Pricing = p(3, 15);

export interface SessionCost {
  dollars: number;
  inputTokens: number;
  outputTokens: number;
  cacheReadTokens: number;
  cacheWriteTokens: number;
}
const sessionCost: SessionCost = { dollars: 0, inputTokens: 0, outputTokens: 0, cacheReadTokens: 0, cacheWriteTokens: 0 };

export function addToSessionCost(usage: {
  modelId: string;
  inputTokens: number;
  outputTokens: number;
  cacheReadTokens?: number;
  cacheWriteTokens?: number;
}): number {
  const id = usage.modelId.toLowerCase();
  const price = MODEL_PRICING.find(([key]) => id.includes(key))?.[1] ?? FALLBACK_PRICING;
  const cacheRead = usage.cacheReadTokens ?? 0;
  const cacheWrite = usage.cacheWriteTokens ?? 0;
  let cost = (usage.inputTokens / 1e6) * price.input + (usage.outputTokens / 1e6) * price.output;
  if (price.cacheRead !== undefined) cost += (cacheRead / 1e6) * price.cacheRead;
  if (price.cacheWrite !== undefined) cost += (cacheWrite / 1e6) * price.cacheWrite;
  sessionCost.dollars += cost;
  sessionCost.inputTokens += usage.inputTokens;
  sessionCost.outputTokens += usage.outputTokens;
  sessionCost.cacheReadTokens += cacheRead;
  sessionCost.cacheWriteTokens += cacheWrite;
  return cost;
}

export function formatSessionCost(): string {
  const total = sessionCost.dollars;
  if (total === 0) return "";
  if (total < 0.0005) return "<$0.001";
  return total < 1 ? `$${total.toFixed(3)}` : `$${total.toFixed(2)}`;
}

export function formatSessionCostSummary(): string {
  const cost = formatSessionCost();
  if (!cost) return "";
  const k = (n: number) => Math.round(n / 1000);
  const cached = k(sessionCost.cacheReadTokens);
  return `${cost} · ${k(sessionCost.inputTokens)}k in / ${k(sessionCost.outputTokens)}k out${cached > 0 ? ` (${cached}k cached)` : ""}`;
}

export function resetSessionCost(): void {
  sessionCost.dollars = 0;
  sessionCost.inputTokens = 0;
  sessionCost.outputTokens = 0;
  sessionCost.cacheReadTokens = 0;
  sessionCost.cacheWriteTokens = 0;
}
