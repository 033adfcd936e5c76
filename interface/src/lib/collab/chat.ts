// The chat log: a message of one's own shows at once, pending, and the relay's echo confirms it in place.

import type { CollabChatMsg } from "../../types/collab";

export function withEcho(chat: CollabChatMsg[], from: string, text: string, now: number, replyTo?: CollabChatMsg["replyTo"]): CollabChatMsg[] {
  const echo: CollabChatMsg = { from, text, ts: now, pending: true };
  if (replyTo) echo.replyTo = replyTo;
  return [...chat, echo];
}

/** A received message: replaces one's own first pending echo of the same text, else is appended. */
export function withReceived(chat: CollabChatMsg[], msg: CollabChatMsg, myName: string): CollabChatMsg[] {
  const confirmed: CollabChatMsg = { from: msg.from, text: msg.text, ts: msg.ts };
  if (msg.from === myName) {
    const i = chat.findIndex((m) => m.pending && m.from === msg.from && m.text === msg.text);
    if (i >= 0) {
      const replyTo = msg.replyTo ?? chat[i].replyTo;
      if (replyTo) confirmed.replyTo = replyTo;
      return [...chat.slice(0, i), confirmed, ...chat.slice(i + 1)];
    }
  }
  if (msg.replyTo) confirmed.replyTo = msg.replyTo;
  return [...chat, confirmed];
}
