import { describe, expect, it } from "vitest";
import { memoryPageHost, type PageHost } from "../../pageStorage";
import { buildOpenAICompatMessages, type DisplayMsg } from "../conversation";
import {
  CHAT_MODE_KEY, HISTORY_KEY, PANEL_WIDTH_KEY, SELECTION_KEY, readStoredAISelection, readStoredChatMode, readStoredConversations,
  readStoredPanelWidth, writeStoredConversations, type StoredConversation,
} from "./chatStorage";
import { updateConversationTitle, upsertConversation } from "./conversationList";

const conv = (id: string, messages: DisplayMsg[] = []): StoredConversation => ({ id, title: id, createdAt: "2026-01-01T00:00:00.000Z", updatedAt: "2026-01-01T00:00:00.000Z", messages });

// A storage that refuses any write longer than `limit` characters, as a full quota does.
function quotaHost(limit: number): PageHost & { values: Map<string, string> } {
  const host = memoryPageHost();
  const set = host.storage!.setItem;
  host.storage!.setItem = (key, value) => {
    if (value.length > limit) throw new DOMException("quota", "QuotaExceededError");
    set(key, value);
  };
  return host;
}

describe("stored values read back with their defaults", () => {
  it.each([
    [CHAT_MODE_KEY, "plan", () => readStoredChatMode, "ask"],
    [CHAT_MODE_KEY, "agent", () => readStoredChatMode, "agent"],
    [PANEL_WIDTH_KEY, "abc", () => readStoredPanelWidth, 360],
    [PANEL_WIDTH_KEY, "900", () => readStoredPanelWidth, 760],
    [PANEL_WIDTH_KEY, "100", () => readStoredPanelWidth, 280],
    [PANEL_WIDTH_KEY, "", () => readStoredPanelWidth, 360],
    [SELECTION_KEY, '{"provider":"gemini","modelId":"x"}', () => readStoredAISelection, null],
    [SELECTION_KEY, '{"provider":"openai","modelId":"gpt-4o"}', () => readStoredAISelection, { provider: "openai", modelId: "gpt-4o" }],
    [HISTORY_KEY, "{not json", () => readStoredConversations, []],
    [HISTORY_KEY, '{"id":"x"}', () => readStoredConversations, []],
  ])("%s = %j", (key, value, reader, expected) => {
    expect((reader() as (h: PageHost) => unknown)(memoryPageHost({ [key]: value }))).toEqual(expected);
  });

  it("keeps only entries with a text id, and an unreadable history is replaced by the next save", () => {
    const host = memoryPageHost({ [HISTORY_KEY]: JSON.stringify([{ id: 3 }, conv("a"), null]) });
    expect(readStoredConversations(host).map((c) => c.id)).toEqual(["a"]);
    host.values.set(HISTORY_KEY, "garbage");
    writeStoredConversations(host, upsertConversation(readStoredConversations(host), [{ kind: "user", content: "hi" }], null).list);
    expect(readStoredConversations(host).map((c) => c.title)).toEqual(["hi"]);
  });
});

describe("history writes", () => {
  it("keep an image's name and type but not its data, and a later request names it in a text part", () => {
    const host = memoryPageHost();
    const big = "data:image/png;base64," + "A".repeat(3_000_000);
    const messages: DisplayMsg[] = [{ kind: "user", content: "look", attachments: [{ id: "i", name: "shot.png", mimeType: "image/png", dataUrl: big }] }];
    writeStoredConversations(host, [conv("a", messages)]);
    expect(host.values.get(HISTORY_KEY)!.length).toBeLessThan(1000);
    const stored = readStoredConversations(host)[0].messages;
    expect(buildOpenAICompatMessages(stored)[0].content).toEqual([{ type: "text", text: "[image shot.png not kept]" }, { type: "text", text: "look" }]);
    expect(messages[0].kind === "user" && messages[0].attachments![0].dataUrl).toBe(big); // the live list is untouched
  });

  it("drop the oldest conversations one at a time, never the active one, until the storage takes them", () => {
    const text = (n: number) => [{ kind: "user", content: "x".repeat(n) } as DisplayMsg];
    const list = [conv("new", text(300)), conv("mid", text(300)), conv("active", text(300)), conv("old", text(300))];
    const host = quotaHost(1100);
    const written = writeStoredConversations(host, list, "active");
    expect(written?.map((c) => c.id)).toEqual(["new", "active"]);
    expect(readStoredConversations(host).map((c) => c.id)).toEqual(["new", "active"]);
  });

  it("answer null when even the active conversation alone does not fit, and leave the old value", () => {
    const host = quotaHost(50);
    host.values.set(HISTORY_KEY, "[]");
    expect(writeStoredConversations(host, [conv("active", [{ kind: "user", content: "y".repeat(100) }])], "active")).toBeNull();
    expect(host.values.get(HISTORY_KEY)).toBe("[]");
  });
});

describe("conversation list", () => {
  it("saves newest first, cut to 100, and a set title survives later saves", () => {
    let list: StoredConversation[] = [];
    for (let i = 0; i < 101; i++) list = upsertConversation(list, [{ kind: "user", content: `m${i}` }], null, new Date(1_700_000_000_000 + i * 1000)).list;
    expect(list).toHaveLength(100);
    expect(list[0].title).toBe("m100");
    const id = list[5].id;
    list = updateConversationTitle(list, id, "Deploy notes.\n");
    expect(list.find((c) => c.id === id)?.title).toBe("Deploy notes");
    list = upsertConversation(list, [{ kind: "user", content: "other words" }], id, new Date(1_800_000_000_000)).list;
    expect(list[0]).toMatchObject({ id, title: "Deploy notes" });
    expect(updateConversationTitle(list, id, " ?! ")[0].title).toBe("Deploy notes");
  });
});
