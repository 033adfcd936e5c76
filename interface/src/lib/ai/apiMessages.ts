// Request messages in the chat-completions form, and the normalisation every request runs.

export interface ApiTextPart {
  type: "text";
  text: string;
}
export interface ApiImagePart {
  type: "image_url";
  image_url: { url: string };
}
export type ApiContentPart = ApiTextPart | ApiImagePart | { type: string; [key: string]: unknown };

export interface ApiToolCall {
  id: string;
  type: "function";
  function: { name: string; arguments: string };
}

/** A free JSON object; these are the members the client reads and writes. */
export interface ApiMessage {
  role: "system" | "developer" | "user" | "assistant" | "tool" | string;
  content?: string | ApiContentPart[] | null;
  tool_calls?: ApiToolCall[];
  tool_call_id?: string;
  [key: string]: unknown;
}

function asParts(content: ApiMessage["content"]): ApiContentPart[] {
  if (typeof content === "string") return [{ type: "text", text: content }];
  if (Array.isArray(content)) return content;
  return [];
}

function isBlank(content: ApiMessage["content"]): boolean {
  return content == null || (typeof content === "string" && content.trim() === "");
}

/** Merges neighbours of one role (tool results excepted), drops empty plain assistant messages, and drops
 *  leading messages until the first is a user, system or developer message. */
export function normalizeOpenAIMessages(messages: readonly ApiMessage[]): ApiMessage[] {
  const merged: ApiMessage[] = [];
  for (const message of messages) {
    const last = merged[merged.length - 1];
    if (last && last.role === message.role && message.role !== "tool") {
      const next: ApiMessage = { ...last };
      if (typeof last.content === "string" && typeof message.content === "string") {
        // A blank side adds nothing, so an empty assistant text never leaves a stray blank line behind.
        next.content = [last.content, message.content].filter((t) => t.trim() !== "").join("\n\n");
      } else {
        next.content = [...asParts(last.content), ...asParts(message.content)];
      }
      if (last.tool_calls?.length || message.tool_calls?.length) {
        next.tool_calls = [...(last.tool_calls ?? []), ...(message.tool_calls ?? [])];
      }
      merged[merged.length - 1] = next;
    } else {
      merged.push({ ...message });
    }
  }
  const kept = merged.filter((m) => !(m.role === "assistant" && !m.tool_calls?.length && isBlank(m.content)));
  let start = 0;
  while (start < kept.length && !["user", "system", "developer"].includes(kept[start].role)) start++;
  return kept.slice(start);
}
