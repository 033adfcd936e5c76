// A file's text as the editor holds it, and back. The editor keeps one line ending per text and no byte
// order mark; the file may have a mark and mixed endings. Saving puts the mark back and keeps every untouched
// line's own ending, so an edit changes only the bytes of the lines it touched.

export type LineEnding = "\n" | "\r\n";

export interface TextLayout {
  bom: boolean;
  eol: LineEnding;
  // The ending after each line of the file as read, one fewer than its lines ("\n", "\r\n" or "\r").
  endings: string[];
}

const BOM = "\uFEFF";
const LINE_BREAK = /\r\n|\r|\n/g;

function splitLines(text: string): { lines: string[]; endings: string[] } {
  const lines: string[] = [];
  const endings: string[] = [];
  let start = 0;
  for (const m of text.matchAll(LINE_BREAK)) {
    lines.push(text.slice(start, m.index));
    endings.push(m[0]);
    start = m.index! + m[0].length;
  }
  lines.push(text.slice(start));
  return { lines, endings };
}

// The editor's ending: CRLF when more than half of the endings carry a CR, as the editor itself decides.
function dominantEnding(endings: string[]): LineEnding {
  if (endings.length === 0) return "\n";
  const withCr = endings.filter((e) => e !== "\n").length;
  return withCr > endings.length / 2 ? "\r\n" : "\n";
}

// The file's text as read -> the editor's text and what it takes to write it back.
export function toEditorText(raw: string): { text: string; layout: TextLayout } {
  const bom = raw.startsWith(BOM);
  const body = bom ? raw.slice(1) : raw;
  const { lines, endings } = splitLines(body);
  const eol = dominantEnding(endings);
  return { text: lines.join(eol), layout: { bom, eol, endings } };
}

// The bytes to write for `current`, given the editor text `saved` that the layout was read with: the lines
// both share at the start and at the end keep their endings; changed lines take the ending of the line they
// replace, new ones the editor's ending.
export function toFileText(layout: TextLayout, saved: string, current: string): string {
  const before = saved.split(layout.eol);
  const after = current.split(layout.eol);
  let head = 0;
  while (head < before.length && head < after.length && before[head] === after[head]) head++;
  let tail = 0;
  while (
    tail < before.length - head &&
    tail < after.length - head &&
    before[before.length - 1 - tail] === after[after.length - 1 - tail]
  )
    tail++;
  const out: string[] = [];
  for (let i = 0; i < after.length; i++) {
    out.push(after[i]);
    if (i === after.length - 1) break;
    let ending: string | undefined;
    if (i < head) ending = layout.endings[i];
    else if (i >= after.length - tail - 1) ending = layout.endings[before.length - (after.length - i)];
    else ending = layout.endings[i < before.length - tail - 1 ? i : -1];
    out.push(ending ?? layout.eol);
  }
  return (layout.bom ? BOM : "") + out.join("");
}
