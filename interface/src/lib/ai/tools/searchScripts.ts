// The glob and grep scripts of the search tools (ripgrep when the host has it, find and grep otherwise) and
// the shaping of what they print.

import { shellQuoteSingle as q } from "../../terminal/shellText";

type Input = Record<string, unknown>;

export interface Paging {
  headLimit: number;
  offset: number;
}

function whole(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? Math.max(0, Math.trunc(value)) : fallback;
}

export function searchPaging(input: Input, defaultLimit: number): Paging {
  return { headLimit: whole(input.head_limit, defaultLimit), offset: whole(input.offset, 0) };
}

function pagingPipe({ headLimit, offset }: Paging): string {
  const skip = offset > 0 ? `tail -n +${offset + 1} | ` : "";
  return skip + (headLimit > 0 ? `head -n ${headLimit + 1}` : "cat");
}

export function searchCwdPrefix(directory: string | null | undefined): string {
  return directory ? `cd ${q(directory)} 2>/dev/null; ` : "";
}

const STRIP_DOT = "sed 's|^\\./||'";

export function globScript(input: Input, cwd: string | null, paging: Paging): string {
  const pattern = String(input.pattern ?? "").trim();
  const path = typeof input.path === "string" ? input.path.trim() : "";
  const root = path || ".";
  const findPattern = pattern.includes("/") ? pattern : "*/" + pattern;
  const pipe = pagingPipe(paging);
  const check = path
    ? `if [ ! -d ${q(path)} ]; then if [ -e ${q(path)} ]; then echo "ERR:NOT_DIR"; else echo "ERR:NOT_FOUND"; fi; exit 0; fi; `
    : "";
  return [
    searchCwdPrefix(cwd) + check + `cd ${q(root)} 2>/dev/null || exit 1`,
    "if command -v rg >/dev/null 2>&1; then",
    `  LIST=$(rg --files --hidden -g "!.git" -g "!node_modules" -g ${q(pattern)} . 2>/dev/null | ${STRIP_DOT})`,
    `  if [ -n "$LIST" ]; then`,
    `    printf '%s\\n' "$LIST" | xargs -d'\\n' stat --printf='%Y %n\\n' 2>/dev/null | sort -rn | cut -d' ' -f2- | ${pipe} || printf '%s\\n' "$LIST" | sort | ${pipe}`,
    "  fi",
    "else",
    `  find . -type d \\( -name .git -o -name node_modules \\) -prune -o -type f -path ${q(findPattern)} -printf '%T@ %p\\n' 2>/dev/null | sort -rn | cut -d' ' -f2- | ${STRIP_DOT} | ${pipe} || find . -type d \\( -name .git -o -name node_modules \\) -prune -o -type f -path ${q(findPattern)} -print 2>/dev/null | ${STRIP_DOT} | sort | ${pipe}`,
    "fi",
  ].join("\n");
}

export const TRUNCATED_NOTE = "(Results are truncated. Consider using a more specific path or pattern.)";

export function shapeGlobOutput(stdout: string, path: string, paging: Paging): string {
  const out = stdout.trim();
  if (out === "ERR:NOT_DIR") return `Error: Path is not a directory: ${path}`;
  if (out === "ERR:NOT_FOUND") return `Error: Directory does not exist: ${path}`;
  const lines = out.split("\n").filter((l) => l.trim() !== "");
  if (!lines.length) return "No files found";
  if (paging.headLimit > 0 && lines.length > paging.headLimit) return [...lines.slice(0, paging.headLimit), TRUNCATED_NOTE].join("\n");
  return lines.join("\n");
}

export type GrepMode = "content" | "files_with_matches" | "count";

function isTrue(v: unknown): boolean {
  return v === true || (typeof v === "string" && v.trim().toLowerCase() === "true");
}

function numberIn(v: unknown): number | null {
  return typeof v === "number" && Number.isFinite(v) ? Math.max(0, Math.trunc(v)) : null;
}

export function grepMode(input: Input): GrepMode {
  return input.output_mode === "content" || input.output_mode === "count" ? input.output_mode : "files_with_matches";
}

/** `isFile`: the path names a regular file, searched as itself from the working directory. */
export function grepScript(input: Input, cwd: string | null, paging: Paging): string {
  const pattern = String(input.pattern ?? "");
  const path = typeof input.path === "string" ? input.path.trim() : "";
  const mode = grepMode(input);
  const filter = (typeof input.glob === "string" && input.glob.trim()) || (typeof input.include === "string" && input.include.trim()) || "";
  const rg: string[] = ["rg"];
  if (isTrue(input.case_insensitive)) rg.push("-i");
  if (mode === "files_with_matches") rg.push("-l");
  if (mode === "count") rg.push("-c");
  if (mode === "content") {
    const c = numberIn(input["-C"]) ?? numberIn(input.context);
    if (c !== null) rg.push(`-C ${c}`);
    else {
      const a = numberIn(input["-A"]);
      const b = numberIn(input["-B"]);
      if (a !== null) rg.push(`-A ${a}`);
      if (b !== null) rg.push(`-B ${b}`);
    }
    if (input["-n"] !== false) rg.push("-n");
  }
  if (typeof input.type === "string" && input.type.trim()) rg.push(`--type ${q(input.type.trim())}`);
  if (input.multiline === true) rg.push("-U --multiline-dotall");
  rg.push("--hidden", '-g "!.git"', '-g "!node_modules"');
  if (filter) rg.push(`-g ${q(filter)}`);
  if (pattern.startsWith("-")) rg.push("-e");
  rg.push(q(pattern));
  const grep: string[] = ["grep"];
  if (isTrue(input.case_insensitive)) grep.push("-i");
  if (mode === "files_with_matches") grep.push("-l");
  if (mode === "count") grep.push("-c");
  if (mode === "content") grep.push("-n");
  grep.push("-r -I --color=never --exclude-dir=.git --exclude-dir=node_modules");
  if (filter) grep.push(`--include=${q(filter)}`);
  grep.push(`-e ${q(pattern)}`);
  const pipe = `${STRIP_DOT} | ${pagingPipe(paging)}`;
  const check = path ? `if [ ! -d ${q(path)} ] && [ ! -f ${q(path)} ]; then echo "ERR:NOT_FOUND"; exit 0; fi; ` : "";
  // A file is searched as given from the working directory; a directory is entered and searched as ".".
  const target = path ? `"$TARGET"` : ".";
  const enter = path
    ? `if [ -f ${q(path)} ]; then TARGET=${q(path)}; else cd ${q(path)} 2>/dev/null || exit 1; TARGET=.; fi`
    : "";
  return [
    searchCwdPrefix(cwd) + check,
    enter,
    "if command -v rg >/dev/null 2>&1; then",
    `  ${rg.join(" ")} ${target} 2>/dev/null | ${pipe}`,
    "else",
    `  ${grep.join(" ")} ${target} 2>/dev/null | ${pipe}`,
    "fi",
  ].filter((l) => l !== "").join("\n");
}

export function shapeGrepOutput(stdout: string, input: Input, paging: Paging): string {
  const out = stdout.trim();
  if (out === "ERR:NOT_FOUND") return `Error: Path does not exist: ${String(input.path ?? "").trim()}`;
  let lines = out.split("\n").filter((l) => l !== "");
  if (!lines.length) return "No matches found";
  const cut = paging.headLimit > 0 && lines.length > paging.headLimit;
  if (cut) lines = lines.slice(0, paging.headLimit);
  const notes: string[] = [];
  if (cut) notes.push(`limit: ${paging.headLimit}`);
  if (paging.offset > 0) notes.push(`offset: ${paging.offset}`);
  const note = notes.join(", ");
  const mode = grepMode(input);
  if (mode === "count") {
    let total = 0;
    let files = 0;
    for (const line of lines) {
      const m = /:(\d+)$/.exec(line) ?? /^(\d+)$/.exec(line);
      if (m) {
        total += Number(m[1]);
        files++;
      }
    }
    return `${lines.join("\n")}\n\nFound ${total} total occurrence${total === 1 ? "" : "s"} across ${files} file${files === 1 ? "" : "s"}.${note ? ` with pagination = ${note}` : ""}`;
  }
  if (mode === "content") return lines.join("\n") + (note ? `\n\n[Showing results with pagination = ${note}]` : "");
  const n = lines.length;
  return `Found ${n} file${n === 1 ? "" : "s"}${note ? " " + note : ""}\n${lines.join("\n")}`;
}
