// The line diff that write confirmations, tool messages and removals show.

export interface FileDiffLine {
  kind: "context" | "add" | "remove";
  text: string;
  oldNumber: number | null;
  newNumber: number | null;
}
export type FileDiffBlock = { type: "lines"; lines: FileDiffLine[] } | { type: "skip"; count: number };
export interface FileDiffPreview {
  path: string;
  mode: "created" | "updated" | "deleted" | "unchanged";
  additions: number;
  deletions: number;
  blocks: FileDiffBlock[];
}

/** Beyond this many table cells the middle is shown as all removals then all additions. */
const MAX_LCS_CELLS = 250_000;
const CONTEXT_LINES = 2;

function linesOf(text: string | null): string[] {
  if (!text) return [];
  const lines = text.replace(/\r\n/g, "\n").split("\n");
  if (lines[lines.length - 1] === "") lines.pop();
  return lines;
}

type Op = { kind: FileDiffLine["kind"]; text: string };

function middleOps(a: string[], b: string[]): Op[] {
  if (!a.length) return b.map((text) => ({ kind: "add", text }));
  if (!b.length) return a.map((text) => ({ kind: "remove", text }));
  if (a.length * b.length > MAX_LCS_CELLS) {
    return [...a.map((text): Op => ({ kind: "remove", text })), ...b.map((text): Op => ({ kind: "add", text }))];
  }
  const w = b.length + 1;
  const table = new Uint32Array((a.length + 1) * w);
  for (let i = a.length - 1; i >= 0; i--) {
    for (let j = b.length - 1; j >= 0; j--) {
      table[i * w + j] = a[i] === b[j] ? table[(i + 1) * w + j + 1] + 1 : Math.max(table[(i + 1) * w + j], table[i * w + j + 1]);
    }
  }
  const ops: Op[] = [];
  let i = 0;
  let j = 0;
  while (i < a.length && j < b.length) {
    if (a[i] === b[j]) {
      ops.push({ kind: "context", text: a[i] });
      i++;
      j++;
    } else if (table[(i + 1) * w + j] >= table[i * w + j + 1]) {
      ops.push({ kind: "remove", text: a[i++] });
    } else {
      ops.push({ kind: "add", text: b[j++] });
    }
  }
  while (i < a.length) ops.push({ kind: "remove", text: a[i++] });
  while (j < b.length) ops.push({ kind: "add", text: b[j++] });
  return ops;
}

export function buildFileDiffPreview(path: string, previous: string | null, next: string | null): FileDiffPreview {
  const a = linesOf(previous);
  const b = linesOf(next);
  let head = 0;
  while (head < a.length && head < b.length && a[head] === b[head]) head++;
  let tail = 0;
  while (tail < a.length - head && tail < b.length - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++;
  const ops: Op[] = [
    ...a.slice(0, head).map((text): Op => ({ kind: "context", text })),
    ...middleOps(a.slice(head, a.length - tail), b.slice(head, b.length - tail)),
    ...a.slice(a.length - tail).map((text): Op => ({ kind: "context", text })),
  ];
  let oldNumber = 0;
  let newNumber = 0;
  let additions = 0;
  let deletions = 0;
  const lines: FileDiffLine[] = ops.map((op) => {
    if (op.kind === "context") return { ...op, oldNumber: ++oldNumber, newNumber: ++newNumber };
    if (op.kind === "remove") {
      deletions++;
      return { ...op, oldNumber: ++oldNumber, newNumber: null };
    }
    additions++;
    return { ...op, oldNumber: null, newNumber: ++newNumber };
  });
  const mode = next === null ? "deleted" : previous === null ? "created" : additions + deletions === 0 ? "unchanged" : "updated";
  let blocks: FileDiffBlock[];
  if (additions + deletions === 0) {
    blocks = [{ type: "lines", lines }];
  } else {
    const marked = lines.map(() => false);
    lines.forEach((line, i) => {
      if (line.kind === "context") return;
      for (let k = Math.max(0, i - CONTEXT_LINES); k <= Math.min(lines.length - 1, i + CONTEXT_LINES); k++) marked[k] = true;
    });
    blocks = [];
    for (let i = 0; i < lines.length; ) {
      let end = i;
      while (end < lines.length && marked[end] === marked[i]) end++;
      blocks.push(marked[i] ? { type: "lines", lines: lines.slice(i, end) } : { type: "skip", count: end - i });
      i = end;
    }
  }
  return { path, mode, additions, deletions, blocks };
}

/** The blocks that fit `maxLines` shown lines; skips are free while budget remains. */
export function previewFileDiffBlocks(blocks: FileDiffBlock[], maxLines = 6): { blocks: FileDiffBlock[]; hiddenLines: number } {
  const kept: FileDiffBlock[] = [];
  let budget = maxLines;
  let hiddenLines = 0;
  for (const block of blocks) {
    const size = block.type === "skip" ? block.count : block.lines.length;
    if (budget <= 0) {
      hiddenLines += size;
      continue;
    }
    if (block.type === "skip") {
      kept.push(block);
    } else if (block.lines.length <= budget) {
      kept.push(block);
      budget -= block.lines.length;
    } else {
      kept.push({ type: "lines", lines: block.lines.slice(0, budget) });
      hiddenLines += block.lines.length - budget;
      budget = 0;
    }
  }
  return { blocks: kept, hiddenLines };
}

export function fileDiffTitle(path: string): string {
  const trimmed = path.endsWith("/") ? path.slice(0, -1) : path;
  return trimmed.slice(trimmed.lastIndexOf("/") + 1) || path;
}
