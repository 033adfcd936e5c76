// The server-sent-event reader of streamed provider replies.

import { abortError } from "./transport";

export interface SseEvent {
  event: string;
  data: string;
}

export const NULL_BODY_ERROR = "Stream response body is null - provider returned empty response";

// Delivers the pairs of one block; an "event:" line after pending data delivers that pair first, since some
// providers send several pairs without blank lines between them.
async function parseBlock(block: string, onEvent: (event: SseEvent) => unknown): Promise<void> {
  let event = "";
  let data: string[] | null = null;
  const deliver = async () => {
    const text = data === null ? "" : data.join("\n");
    data = null;
    if (text !== "") await onEvent({ event, data: text });
  };
  for (const line of block.split("\n")) {
    if (line.startsWith("event:")) {
      if (data !== null) await deliver();
      event = line.slice(6).trim();
    } else if (line.startsWith("data:")) {
      const value = line.startsWith("data: ") ? line.slice(6) : line.slice(5);
      (data ??= []).push(value);
    }
  }
  if (data !== null) await deliver();
}

/** Calls onEvent for every event of the body, awaiting each, until the body ends. The reader is cancelled
 *  whenever reading stops. */
export async function consumeSseStream(
  response: Response,
  onEvent: (event: SseEvent) => unknown,
  signal?: AbortSignal | null,
): Promise<void> {
  if (!response.body) throw new Error(NULL_BODY_ERROR);
  const reader = response.body.getReader();
  const decoder = new TextDecoder("utf-8");
  const onAbort = () => void reader.cancel().catch(() => {});
  signal?.addEventListener("abort", onAbort, { once: true });
  let buffer = "";
  let heldCR = false; // a CR at a chunk's end may pair with the next chunk's LF
  let scanFrom = 0;
  const append = (text: string) => {
    if (heldCR) text = "\r" + text;
    heldCR = text.endsWith("\r");
    if (heldCR) text = text.slice(0, -1);
    buffer += text.replace(/\r\n/g, "\n");
  };
  const drain = async () => {
    for (;;) {
      const cut = buffer.indexOf("\n\n", scanFrom);
      if (cut < 0) {
        scanFrom = Math.max(0, buffer.length - 1);
        return;
      }
      const block = buffer.slice(0, cut);
      buffer = buffer.slice(cut + 2);
      scanFrom = 0;
      if (block.trim() !== "") await parseBlock(block, onEvent);
    }
  };
  try {
    for (;;) {
      if (signal?.aborted) throw abortError();
      const { done, value } = await reader.read();
      if (done) break;
      append(decoder.decode(value, { stream: true }));
      await drain();
    }
    if (signal?.aborted) throw abortError();
    append(decoder.decode());
    if (heldCR) buffer += "\r";
    await drain();
    if (buffer.trim() !== "") await parseBlock(buffer, onEvent);
  } catch (error) {
    if (signal?.aborted) throw abortError();
    throw error;
  } finally {
    signal?.removeEventListener("abort", onAbort);
    void reader.cancel().catch(() => {});
  }
}
