import { describe, expect, it } from "vitest";

import { MAX_UPLOAD_CHUNKS, RPC_CHUNK, UPLOAD_IDLE_MS, UploadAssembler } from "./uploadAssembler";

const piece = (n: number) => "QUJD".repeat(n / 4); // "ABC" repeated
const chunk = (seq: number, total: number, extra: Record<string, unknown> = {}) => ({
  remotePath: "/tmp/f", chunk: piece(8), seq, total, ...extra,
});

describe("UploadAssembler", () => {
  it("completes only when every chunk arrived, in any order", () => {
    const a = new UploadAssembler();
    expect(MAX_UPLOAD_CHUNKS).toBe(114);
    expect(a.accept("r", chunk(2, 3), 0)).toEqual({ kind: "pending" });
    expect(a.accept("r", { ...chunk(0, 3), chunk: "QQ==" }, 1)).toEqual({ kind: "pending" });
    // The last chunk number alone does not complete an upload with a hole.
    expect(a.accept("r", chunk(1, 3), 2)).toEqual({ kind: "complete", remotePath: "/tmp/f", base64: "QQ==" + piece(8) + piece(8) });
    expect(a.size).toBe(0);
  });

  it.each([
    ["a differing total", [chunk(0, 3), chunk(1, 4)], "the chunk count or path changed"],
    ["a differing path", [chunk(0, 3), chunk(1, 3, { remotePath: "/tmp/g" })], "the chunk count or path changed"],
    ["a repeated chunk", [chunk(0, 3), chunk(0, 3)], "a chunk arrived twice"],
    ["a chunk number past the total", [chunk(3, 3)], "a chunk number is out of range"],
    ["a fractional chunk number", [chunk(0.5, 3)], "a chunk number is out of range"],
    ["a total of a million", [chunk(0, 1_000_000)], `the chunk count must be 1 to ${MAX_UPLOAD_CHUNKS}`],
    ["a total of zero", [chunk(0, 0)], `the chunk count must be 1 to ${MAX_UPLOAD_CHUNKS}`],
    ["a chunk that is not text", [chunk(0, 2, { chunk: 5 })], "a chunk is not text"],
    ["no path", [chunk(0, 2, { remotePath: "" })], "no remote path"],
  ])("refuses %s and writes nothing", (_name, steps, reason) => {
    const a = new UploadAssembler();
    const results = steps.map((s, i) => a.accept("r", s, i));
    expect(results.at(-1)).toEqual({ kind: "refused", error: `Upload refused: ${reason}` });
    // Later chunks of a refused upload are not answered again and never complete it.
    expect(a.accept("r", chunk(1, 3), 10).kind).toBe("ignored");
  });

  it("refuses an upload whose decoded size passes the backend's limit before holding it", () => {
    const a = new UploadAssembler();
    const full = "A".repeat(RPC_CHUNK);
    let last;
    for (let seq = 0; seq < 114; seq++) {
      last = a.accept("r", { remotePath: "/f", chunk: full, seq, total: 114 }, seq);
      if (last.kind !== "pending") break;
    }
    expect(last).toEqual({ kind: "refused", error: "Upload refused: the file is larger than 26214400 bytes" });
  });

  it("drops an idle upload and names it so the guest hears it is incomplete", () => {
    const a = new UploadAssembler();
    a.accept("r", chunk(0, 2), 0);
    a.accept("bad", chunk(5, 2), 0);
    expect(a.expire(UPLOAD_IDLE_MS - 1)).toEqual([]);
    expect(a.expire(UPLOAD_IDLE_MS)).toEqual(["r"]);
    expect(a.size).toBe(0);
  });
});
