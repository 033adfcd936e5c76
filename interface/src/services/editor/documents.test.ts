import { afterEach, describe, expect, it } from "vitest";
import { arrayBufferToBase64 } from "../../lib/base64";
import { installFakeGateway } from "../../testing/fakeGateway";
import {
  disposeAllDocuments,
  disposeSessionDocuments,
  documentBuffer,
  documentView,
  NOT_UTF8_NOTICE,
  readDocument,
  saveDocument,
  subscribeDocument,
  unsavedDocuments,
  type TextBuffer,
} from "./documents";

// A promise the test settles itself.
function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

// What the plain buffer lets a test do: type into it.
const type = (buffer: TextBuffer | null, text: string) => buffer!.reset(text, "\n");

afterEach(() => disposeAllDocuments());

describe("reading", () => {
  it("keeps documents per session and path, each read once", async () => {
    const gw = installFakeGateway({ "sftp.readFile": (s, p) => Promise.resolve({ content: `${s}:${p}` }) });
    expect(await readDocument("s1", "/etc/hosts")).toBeNull();
    expect(await readDocument("s2", "/etc/hosts")).toBeNull();
    expect(await readDocument("s1", "/etc/hosts")).toBeUndefined();
    expect(documentBuffer("s1", "/etc/hosts")!.getValue()).toBe("s1:/etc/hosts");
    expect(documentBuffer("s2", "/etc/hosts")!.getValue()).toBe("s2:/etc/hosts");
    expect(gw.names().filter((n) => n === "sftp.readFile")).toHaveLength(2);
  });

  it("a failed read leaves an empty document that cannot be saved until a later read succeeds", async () => {
    const tooLarge = "File is too large to open here (25 MB, limit 25 MB). Download it instead.";
    let reply: unknown = { error: tooLarge };
    const gw = installFakeGateway({
      "sftp.readFile": () => Promise.resolve(reply),
      "sftp.writeFile": () => Promise.resolve({ ok: true }),
    });
    expect(await readDocument("s", "/big.log")).toBe(tooLarge);
    expect(documentView("s", "/big.log")).toMatchObject({ loading: false, failed: true, dirty: false });
    type(documentBuffer("s", "/big.log"), "x");
    expect(await saveDocument("s", "/big.log")).toEqual({ skipped: true });
    expect(gw.names()).not.toContain("sftp.writeFile");

    reply = { content: "now readable" };
    expect(await readDocument("s", "/big.log")).toBeNull();
    expect(documentBuffer("s", "/big.log")!.getValue()).toBe("now readable");
    type(documentBuffer("s", "/big.log"), "edited");
    expect(await saveDocument("s", "/big.log")).toEqual({ ok: true });
  });

  it("opens bytes that are not UTF-8 read-only, checked against the bytes themselves", async () => {
    const latin1 = new Uint8Array([0x63, 0x61, 0x66, 0xe9, 0x0a]); // "café" in Latin-1
    const realReplacement = new TextEncoder().encode("keep \uFFFD as written\n");
    const files: Record<string, Uint8Array> = { "/latin1.txt": latin1, "/fffd.txt": realReplacement };
    const gw = installFakeGateway({
      "sftp.readFile": (_s, p) => Promise.resolve({ content: new TextDecoder().decode(files[p as string]) }),
      "sftp.readFileBase64": (_s, p) => Promise.resolve({ base64: arrayBufferToBase64(files[p as string]), size: 5 }),
      "sftp.writeFile": () => Promise.resolve({ ok: true }),
    });
    await readDocument("s", "/latin1.txt");
    expect(documentView("s", "/latin1.txt")).toMatchObject({ readOnlyNotice: NOT_UTF8_NOTICE, failed: false });
    type(documentBuffer("s", "/latin1.txt"), "overwrite");
    expect(await saveDocument("s", "/latin1.txt")).toEqual({ skipped: true });

    await readDocument("s", "/fffd.txt");
    expect(documentView("s", "/fffd.txt")!.readOnlyNotice).toBeNull();
    expect(gw.names().filter((n) => n === "sftp.writeFile")).toHaveLength(0);
  });

  it("applies a reply that arrives after the view moved on, and drops one whose session ended", async () => {
    const replies: Record<string, ReturnType<typeof deferred<unknown>>> = {};
    installFakeGateway({ "sftp.readFile": (s, p) => (replies[`${s}${p}`] = deferred<unknown>()).promise });
    const first = readDocument("s", "/a.ts");
    const second = readDocument("s", "/b.ts");
    const gone = readDocument("t", "/a.ts");
    expect(documentView("s", "/a.ts")!.loading).toBe(true);
    replies["s/b.ts"].resolve({ content: "b" });
    expect(await second).toBeNull();
    disposeSessionDocuments("t");
    replies["t/a.ts"].resolve({ content: "stale" });
    expect(await gone).toBeUndefined();
    expect(documentView("t", "/a.ts")).toBeNull();
    replies["s/a.ts"].resolve({ content: "a" });
    expect(await first).toBeNull();
    expect(documentBuffer("s", "/a.ts")!.getValue()).toBe("a");
  });

  it.each([
    [{ content: "" }, ""],
    [{}, ""],
    [{ content: 5 }, null],
    [null, ""],
  ])("reply %j", async (reply, text) => {
    installFakeGateway({ "sftp.readFile": () => Promise.resolve(reply) });
    const error = await readDocument("s", "/f");
    if (text === null) expect(error).toBeTruthy();
    else expect(documentBuffer("s", "/f")!.getValue()).toBe(text);
  });
});

describe("saving", () => {
  it("writes only changed documents, the file's own endings and mark kept", async () => {
    const written: string[] = [];
    installFakeGateway({
      "sftp.readFile": () => Promise.resolve({ content: "\uFEFFone\r\ntwo\r\n" }),
      "sftp.writeFile": (_s, _p, content) => (written.push(content as string), Promise.resolve({ ok: true })),
    });
    await readDocument("s", "/w.txt");
    expect(await saveDocument("s", "/w.txt")).toEqual({ skipped: true });
    const buffer = documentBuffer("s", "/w.txt")!;
    buffer.reset(buffer.getValue().replace("two", "TWO"), "\r\n");
    expect(documentView("s", "/w.txt")!.dirty).toBe(true);
    expect(await saveDocument("s", "/w.txt")).toEqual({ ok: true });
    expect(written).toEqual(["\uFEFFone\r\nTWO\r\n"]);
    expect(documentView("s", "/w.txt")!.dirty).toBe(false);
  });

  it("keeps edits made during the write dirty, and a failed write changes nothing saved", async () => {
    let write = deferred<unknown>();
    const sent: string[] = [];
    installFakeGateway({
      "sftp.readFile": () => Promise.resolve({ content: "v0" }),
      "sftp.writeFile": (_s, _p, content) => (sent.push(content as string), write.promise),
    });
    await readDocument("s", "/f");
    const buffer = documentBuffer("s", "/f")!;
    let notified = 0;
    subscribeDocument("s", "/f", () => notified++);
    type(buffer, "v1");
    const saving = saveDocument("s", "/f");
    expect(documentView("s", "/f")!.saving).toBe(true);
    expect(await saveDocument("s", "/f")).toEqual({ skipped: true }); // one write at a time
    type(buffer, "v2");
    write.resolve({ ok: true });
    expect(await saving).toEqual({ ok: true });
    expect(documentView("s", "/f")).toMatchObject({ saving: false, dirty: true });

    write = deferred<unknown>();
    const failing = saveDocument("s", "/f");
    write.resolve({ error: "No such file" });
    expect(await failing).toEqual({ error: "No such file" });
    expect(documentView("s", "/f")!.dirty).toBe(true);
    expect(sent).toEqual(["v1", "v2"]);
    expect(notified).toBeGreaterThan(0);
  });
});

describe("unsaved documents", () => {
  it("are those whose text differs from the text last read or written, whatever edits led there", async () => {
    installFakeGateway({
      "sftp.readFile": (_s, p) => Promise.resolve({ content: `text of ${p}` }),
      "sftp.writeFile": () => Promise.resolve({ ok: true }),
    });
    for (const [s, p] of [["s1", "/a"], ["s1", "/b"], ["s2", "/a"], ["s2", "/c"]]) await readDocument(s, p);
    type(documentBuffer("s1", "/b"), "typed");
    type(documentBuffer("s2", "/a"), "typed");
    type(documentBuffer("s2", "/c"), "typed");
    type(documentBuffer("s2", "/c"), "text of /c"); // typed back to what the file holds
    type(documentBuffer("s1", "/a"), "saved");
    await saveDocument("s1", "/a");
    expect(unsavedDocuments()).toEqual([
      { sessionId: "s1", path: "/b" },
      { sessionId: "s2", path: "/a" },
    ]);
    disposeSessionDocuments("s1");
    expect(unsavedDocuments()).toEqual([{ sessionId: "s2", path: "/a" }]);
  });
});
