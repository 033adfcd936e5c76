import { describe, expect, it } from "vitest";
import { OutputWriter } from "./outputWriter";

// A terminal that parses only when told to, so a test sees exactly when each promise settles.
function slowTerminal() {
  const writes: { data: string; parsed: () => void }[] = [];
  return { writes, write: (data: string, parsed: () => void) => void writes.push({ data, parsed }) };
}

const settled = async (p: Promise<void>) => {
  let done = false;
  void p.then(() => (done = true));
  await new Promise((r) => setTimeout(r, 0));
  return done;
};

describe("terminal output writer", () => {
  it("joins the chunks of one task into one write and settles them once it is parsed, in order with later tasks", async () => {
    const term = slowTerminal();
    const recorded: string[] = [];
    const writer = new OutputWriter(term, { record: (t) => recorded.push(t) });
    const a = writer.write("a", true);
    const b = writer.write("[closed]");
    const c = writer.write("c", true);
    await Promise.resolve();
    const d = writer.write("d", true);
    await Promise.resolve();
    expect(term.writes.map((w) => w.data)).toEqual(["a[closed]c", "d"]);
    expect(recorded).toEqual(["ac", "d"]);
    expect(await settled(a)).toBe(false);
    term.writes[0].parsed();
    expect([await settled(a), await settled(b), await settled(c), await settled(d)]).toEqual([true, true, true, false]);
    term.writes[1].parsed();
    expect(await settled(d)).toBe(true);
    expect(writer.pendingWrites).toBe(0);
  });

  it("dispose settles what is written or queued, so the shell's credit comes back; later writes settle at once", async () => {
    const term = slowTerminal();
    const writer = new OutputWriter(term);
    const written = writer.write("x");
    await Promise.resolve();
    const queued = writer.write("y");
    writer.dispose();
    expect([await settled(written), await settled(queued), await settled(writer.write("z"))]).toEqual([true, true, true]);
    expect(term.writes.map((w) => w.data)).toEqual(["x"]);
    term.writes[0].parsed(); // a late callback changes nothing
    expect(writer.pendingWrites).toBe(0);
  });

  it("a terminal that throws loses that write only: its chunks settle, the error is reported, the next write goes on", async () => {
    const errors: unknown[] = [];
    const seen: string[] = [];
    let fail = true;
    const writer = new OutputWriter(
      {
        write: (data, parsed) => {
          if (fail) throw new Error("write data discarded");
          seen.push(data);
          parsed();
        },
      },
      { onWriteError: (e) => errors.push(e) },
    );
    const lost = writer.write("lost");
    await Promise.resolve();
    expect(await settled(lost)).toBe(true);
    expect(errors).toHaveLength(1);
    fail = false;
    await writer.write("kept");
    expect(seen).toEqual(["kept"]);
  });

  it("a large text reaches the terminal in slices that keep surrogate pairs whole, settled when the last is parsed", async () => {
    const term = slowTerminal();
    const writer = new OutputWriter(term, { maxWriteUnits: 8 });
    const text = "abcdefg\u{1F600}hijklmnopqrstu";
    const done = writer.write(text);
    await Promise.resolve();
    const pieces = term.writes.map((w) => w.data);
    expect(pieces.join("")).toBe(text);
    expect(pieces).toEqual(["abcdefg\u{1F600}", "hijklmno", "pqrstu"]);
    term.writes[0].parsed();
    term.writes[1].parsed();
    expect(await settled(done)).toBe(false);
    term.writes[2].parsed();
    expect(await settled(done)).toBe(true);
  });

  it("a chunk of a sliced write settles once the slice holding its end is parsed, not with the whole write", async () => {
    const term = slowTerminal();
    const writer = new OutputWriter(term, { maxWriteUnits: 4 });
    const chunks = [writer.write("abc"), writer.write("defgh"), writer.write(""), writer.write("ij")];
    await Promise.resolve();
    expect(term.writes.map((w) => w.data)).toEqual(["abcd", "efgh", "ij"]);
    const states = () => Promise.all(chunks.map(settled));
    term.writes[0].parsed();
    expect(await states()).toEqual([true, false, false, false]);
    term.writes[1].parsed();
    expect(await states()).toEqual([true, true, true, false]);
    expect(writer.pendingWrites).toBe(1);
    term.writes[2].parsed();
    expect(await states()).toEqual([true, true, true, true]);
    expect(writer.pendingWrites).toBe(0);
  });

  it("a yielding terminal gets one slice per later task once the last is parsed, in order with later writes; shown again it gets the rest at once", async () => {
    const term = slowTerminal();
    const tasks: (() => void)[] = [];
    let hidden = true;
    const writer = new OutputWriter(term, { maxWriteUnits: 2, yielding: () => hidden, later: (f) => tasks.push(f) });
    const first = writer.write("abcd");
    await Promise.resolve();
    const second = writer.write("ef");
    await Promise.resolve();
    const handed = () => term.writes.map((w) => w.data);
    expect(handed()).toEqual(["ab"]);
    term.writes[0].parsed();
    expect(handed()).toEqual(["ab"]);
    tasks.shift()!();
    expect(handed()).toEqual(["ab", "cd"]);
    term.writes[1].parsed();
    expect(await settled(first)).toBe(true);
    hidden = false;
    tasks.shift()!();
    expect(handed()).toEqual(["ab", "cd", "ef"]);
    expect(await settled(second)).toBe(false);
    term.writes[2].parsed();
    expect(await settled(second)).toBe(true);
    expect(tasks).toHaveLength(0);
    expect(writer.pendingWrites).toBe(0);
  });

  it("slices are cut as they are handed over: small while the terminal yields, large once it is visible", async () => {
    const term = slowTerminal();
    const tasks: (() => void)[] = [];
    let hidden = true;
    const writer = new OutputWriter(term, {
      maxWriteUnits: 4, yieldingWriteUnits: 2, yielding: () => hidden, later: (f) => tasks.push(f),
    });
    const done = writer.write("abcdefghijk");
    await Promise.resolve();
    term.writes[0].parsed();
    hidden = false;
    tasks.shift()!();
    expect(term.writes.map((w) => w.data)).toEqual(["ab", "cdef", "ghij", "k"]);
    for (const w of term.writes.slice(1)) w.parsed();
    expect(await settled(done)).toBe(true);
  });

  it("yielding through the page's own later tasks still hands over every slice", async () => {
    const seen: string[] = [];
    const writer = new OutputWriter({ write: (data, parsed) => (seen.push(data), parsed()) }, { maxWriteUnits: 2, yielding: () => true });
    await writer.write("abcdefg");
    expect(seen).toEqual(["ab", "cd", "ef", "g"]);
    writer.dispose();
  });

  it.each([
    ["", 4, [""]],
    ["abcd", 4, ["abcd"]],
    ["abcde", 4, ["abcd", "e"]],
    ["abc\u{1F600}", 4, ["abc\u{1F600}"]],
    ["\u{1F600}\u{1F600}", 1, ["\u{1F600}", "\u{1F600}"]],
  ])("cuts %j by %i as %j", async (text, max, want) => {
    const seen: string[] = [];
    const writer = new OutputWriter({ write: (data, parsed) => (seen.push(data), parsed()) }, { maxWriteUnits: max });
    await writer.write(text);
    expect(seen).toEqual(want);
  });
});
