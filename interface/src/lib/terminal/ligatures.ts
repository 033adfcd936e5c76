// The ligature joiner every terminal registers: the character runs that a ligature font draws as one glyph.

const SEQUENCES: readonly string[] = [
  "--->", "-->", "->>", "---", "->", "-<", "-~", "-|", "--",
  "===>", "====", "==>", "=>>", "=!=", "===", "=/=", "=:=", "=>", "==",
  "<---", "<<<=", "<--", "<<-", "<->", "<~>", "<=>", "<<<", "<<=", "<|>", "<-", "<~", "<=", "<<", "<|",
  "~~>", "~>",
  "!===", "!==", "!!=", "!=",
  ">>>=", ">>>", ">>=", ">=", ">>",
  "|-->", "|||", "|=>", "|->", "||", "|>", "|=", "|-", "|]", "|}",
  "&&&", "&&",
  ":::", "::", ":=", ":>",
  "...", "..", ".=",
  "///", "//", "/*",
  "*/", "**",
  "+++", "++",
  "###", "##",
  "[|",
  "{|",
];

// Grouped by first character, in the listed order, which is longest first within a group.
const BY_FIRST = new Map<string, string[]>();
for (const seq of SEQUENCES) {
  const group = BY_FIRST.get(seq[0]) ?? [];
  group.push(seq);
  BY_FIRST.set(seq[0], group);
}

// Ranges [start, end) of one row, in increasing order and never overlapping.
export function jetbrainsMonoLigatureJoiner(row: string): [number, number][] {
  const ranges: [number, number][] = [];
  let i = 0;
  while (i < row.length) {
    const match = BY_FIRST.get(row[i])?.find((seq) => row.startsWith(seq, i));
    if (match) {
      ranges.push([i, i + match.length]);
      i += match.length;
    } else {
      i += 1;
    }
  }
  return ranges;
}

export const LIGATURE_SEQUENCE_COUNT = SEQUENCES.length;
