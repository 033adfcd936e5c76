// Two small background requests: a conversation title and a label for a batch of tool calls. Each goes to
// the provider's own base with that provider's key.

import { chatCompletionsUrl, providerBaseUrl, readProviderEndpoints, type ProviderId } from "./providers";
import { fetchJson } from "./retry";

type Completion = { choices?: { message?: { content?: unknown } }[] };

const TITLE_INSTRUCTION = "Write a title of four words or fewer for a conversation that begins with the message below. Answer with the title only, without punctuation.";
const LABEL_INSTRUCTION = `Label a batch of completed tool calls in at most eight words: a past-tense verb and the most distinctive noun, no articles or connectors, no trailing period.
Examples:
Read nginx config
Fixed failing auth test
Listed deployment logs
Searched TODO markers
Restarted api service`;

export const SUMMARY_MODELS: Record<ProviderId, string> = {
  anthropic: "claude-haiku-4-5-20251001",
  openai: "gpt-4o-mini",
  openrouter: "openai/gpt-4o-mini",
};

function contentOf(reply: Completion): string {
  const content = reply.choices?.[0]?.message?.content;
  return typeof content === "string" ? content.trim() : "";
}

/** The title text, or empty when the reply has none; raises when the request fails. */
export async function generateConversationTitle(provider: ProviderId, modelId: string, apiKey: string, firstUserMessage: string): Promise<string> {
  const reply = await fetchJson<Completion>(
    chatCompletionsUrl(providerBaseUrl(provider)),
    {
      method: "POST",
      headers: { Authorization: `Bearer ${apiKey}`, "content-type": "application/json" },
      body: JSON.stringify({ model: modelId, messages: [{ role: "user", content: `${TITLE_INSTRUCTION}\n\n${firstUserMessage.trim()}` }] }),
    },
    "background",
  );
  return contentOf(reply);
}

function cut200(text: string): string {
  return text.length > 200 ? text.slice(0, 197) + "..." : text;
}

function inputText(input: unknown): string {
  try {
    const json = JSON.stringify(input);
    return json === undefined ? "[unserializable]" : json;
  } catch {
    return "[unserializable]";
  }
}

/** A short label for the batch, or null; never raises. */
export async function generateToolBatchSummary(
  tools: readonly { name: string; input: unknown; output: string }[],
  provider: ProviderId,
  apiKey: string,
  signal?: AbortSignal,
): Promise<string | null> {
  if (tools.length === 0) return null;
  try {
    const lines = tools.map((t) => `Tool: ${t.name}\nInput: ${cut200(inputText(t.input))}\nOutput: ${cut200(String(t.output))}`).join("\n\n");
    const headers: Record<string, string> = { "Content-Type": "application/json", Authorization: `Bearer ${apiKey}` };
    if (provider === "openrouter") headers["HTTP-Referer"] = readProviderEndpoints().appUrl;
    const reply = await fetchJson<Completion>(
      chatCompletionsUrl(providerBaseUrl(provider)),
      {
        method: "POST",
        headers,
        body: JSON.stringify({
          model: SUMMARY_MODELS[provider],
          messages: [
            { role: "system", content: LABEL_INSTRUCTION },
            { role: "user", content: `Tools completed:\n\n${lines}\n\nLabel:` },
          ],
          max_tokens: 24,
          temperature: 0,
        }),
        signal,
      },
      "background",
    );
    return contentOf(reply) || null;
  } catch {
    return null;
  }
}
