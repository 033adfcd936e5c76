// The POSIX shell scripts of the agent's file tools and the parsing of what they print. Every value enters a
// script as one single-quoted word; results are framed by fixed marker lines.

import { shellQuoteSingle as q } from "../../terminal/shellText";

export const READ_PRECHECK_BYTES = 10 * 1024 * 1024;
/** Largest file read whole: its base64 with the markers stays below the exec output cap of 5 MiB. */
export const WHOLE_READ_MAX_BYTES = 3 * 1024 * 1024;
export const WHOLE_READ_MAX_CHARS = 262_144;
export const DEFAULT_READ_LINES = 2000;
export const MAX_LINE_CHARS = 2000;
export const MAX_READ_OUTPUT_CHARS = 100_000;
export const MAX_WRITE_CHARS = 512_000;
/** Base64 characters per exec: one argument is capped near 128 KiB by the host's kernel. */
export const WRITE_CHUNK_CHARS = 32 * 1024;

export const SNAPSHOT_START = "__TESMORO_FILE_SNAPSHOT_START__";
export const SNAPSHOT_END = "__TESMORO_FILE_SNAPSHOT_END__";
export const SNAPSHOT_MISSING = "__TESMORO_FILE_SNAPSHOT_MISSING__";
export const WRITE_OK = "__TESMORO_WRITE_OK__";
export const WRITE_SUDO = "__TESMORO_WRITE_SUDO__";
export const WRITE_HASH = "__TESMORO_SHA256__:";
export const RM_OK = "__TESMORO_RM_OK__";

/** The first problem of a path the model gave, or null. */
export function validateRemotePath(path: string): string | null {
  if (!path || !path.trim()) return "Path must not be empty.";
  if (path.includes("\0")) return "Path contains null byte — rejected.";
  if (path.startsWith("~")) return "Path must be absolute (starting with /), not ~.";
  if (path.split("/").includes("..")) return 'Path contains ".." traversal — rejected for safety.';
  return null;
}

const BLOCKED_DEVICES = new Set([
  "/dev/zero", "/dev/random", "/dev/urandom", "/dev/full", "/dev/stdin", "/dev/tty", "/dev/console", "/dev/stdout",
  "/dev/stderr", "/dev/fd/0", "/dev/fd/1", "/dev/fd/2",
]);

export function isBlockedDevicePath(path: string): boolean {
  return BLOCKED_DEVICES.has(path) || /^\/proc\/(self|\d+)\/fd\/[0-2]$/.test(path);
}

const BINARY_EXTENSIONS = new Set(
  ("7z a avi bin bmp class dylib dll doc docx eot exe gif gz ico icns jar jpeg jpg lock mov mp3 mp4 o otf pdf png pyc so " +
    "tar tif tiff ttf wasm webm webp woff woff2 xls xlsx zip").split(" "),
);

export function hasBinaryExtension(path: string): boolean {
  const base = path.slice(path.lastIndexOf("/") + 1);
  const dot = base.lastIndexOf(".");
  return dot >= 0 && BINARY_EXTENSIONS.has(base.slice(dot + 1).toLowerCase());
}

export function parentDirectory(path: string): string {
  const at = path.replace(/\/+$/, "").lastIndexOf("/");
  if (at < 0) return ".";
  return path.slice(0, at) || "/";
}

export function baseName(path: string): string {
  const trimmed = path.replace(/\/+$/, "");
  return trimmed.slice(trimmed.lastIndexOf("/") + 1);
}

export function snapshotScript(path: string): string {
  const p = q(path);
  return [
    `if [ -f ${p} ]; then`,
    `  printf '${SNAPSHOT_START}\\n'`,
    `  base64 < ${p}`,
    `  printf '\\n${SNAPSHOT_END}\\n'`,
    "else",
    `  printf '${SNAPSHOT_MISSING}\\n'`,
    "fi",
  ].join("\n");
}

/** The base64 between the markers with white space removed; null when the file was missing or the frame broken. */
export function snapshotPayload(stdout: string): string | null {
  if (stdout.includes(SNAPSHOT_MISSING)) return null;
  const start = stdout.indexOf(SNAPSHOT_START + "\n");
  const end = stdout.lastIndexOf("\n" + SNAPSHOT_END);
  if (start < 0 || end < 0 || end < start + SNAPSHOT_START.length) return null;
  return stdout.slice(start + SNAPSHOT_START.length + 1, end).replace(/\s+/g, "");
}

/** Kind, size in bytes, line count and modification time (s) of a path, one exec. */
export function probeScript(path: string): string {
  const p = q(path);
  return [
    `if [ -d ${p} ]; then echo "KIND:dir"`,
    `elif [ -f ${p} ]; then echo "KIND:file"`,
    `  echo "SIZE:$(stat -c%s ${p} 2>/dev/null || stat -f%z ${p} 2>/dev/null || wc -c < ${p} 2>/dev/null)"`,
    `  echo "MTIME:$(stat -c%Y ${p} 2>/dev/null || stat -f%m ${p} 2>/dev/null)"`,
    `  echo "LINES:$(awk 'END{print NR}' ${p} 2>/dev/null)"`,
    `elif [ -e ${p} ]; then echo "KIND:special"`,
    `else echo "KIND:missing"; fi`,
  ].join("\n");
}

export interface PathProbe {
  kind: "dir" | "file" | "special" | "missing";
  size: number | null;
  mtimeMs: number | null;
  lines: number | null;
}

export function parseProbe(stdout: string): PathProbe | null {
  const field = (name: string) => new RegExp(`^${name}:(.*)$`, "m").exec(stdout)?.[1]?.trim() ?? "";
  const kind = field("KIND");
  if (!["dir", "file", "special", "missing"].includes(kind)) return null;
  const number = (text: string) => (/^\d+$/.test(text) ? Number(text) : null);
  const mtime = number(field("MTIME"));
  return {
    kind: kind as PathProbe["kind"], size: number(field("SIZE")), mtimeMs: mtime === null ? null : mtime * 1000, lines: number(field("LINES")),
  };
}

export function mtimeScript(path: string): string {
  const p = q(path);
  return `stat -c%Y ${p} 2>/dev/null || stat -f%m ${p} 2>/dev/null`;
}

/** Lines first..last of a file as base64 between the snapshot markers, after its line count and size. */
export function rangeReadScript(path: string, first: number, last: number): string {
  const p = q(path);
  return [
    `if [ -f ${p} ]; then`,
    `  echo "LINES:$(awk 'END{print NR}' ${p} 2>/dev/null)"`,
    `  echo "SIZE:$(stat -c%s ${p} 2>/dev/null || wc -c < ${p} 2>/dev/null)"`,
    `  echo "MTIME:$(stat -c%Y ${p} 2>/dev/null || stat -f%m ${p} 2>/dev/null)"`,
    `  printf '${SNAPSHOT_START}\\n'`,
    `  sed -n '${first},${last}p' ${p} | base64`,
    `  printf '\\n${SNAPSHOT_END}\\n'`,
    "else",
    `  printf '${SNAPSHOT_MISSING}\\n'`,
    "fi",
  ].join("\n");
}

export function parseRangeHeader(stdout: string): { lines: number; size: number; mtimeMs: number | null } | null {
  const field = (name: string) => new RegExp(`^${name}:(\\d+)$`, "m").exec(stdout)?.[1];
  const lines = field("LINES");
  const size = field("SIZE");
  if (lines === undefined || size === undefined) return null;
  const mtime = field("MTIME");
  return { lines: Number(lines), size: Number(size), mtimeMs: mtime === undefined ? null : Number(mtime) * 1000 };
}

export function similarNamesScript(path: string): string {
  return `find ${q(parentDirectory(path) === "." ? "/" : parentDirectory(path))} -maxdepth 3 -type f -iname ${q(baseName(path))} 2>/dev/null | head -5`;
}

export function existsScript(path: string): string {
  return `test -f ${q(path)} && echo "__EXISTS__"`;
}

export function realpathScript(path: string): string {
  return `realpath ${q(path)} 2>/dev/null`;
}

export function removeScript(path: string, recursive: boolean): string {
  return `rm ${recursive ? "-rf" : "-f"} -- ${q(path)} 2>&1 && echo ${RM_OK}`;
}

export function chunkFilePath(id: string): string {
  return `/tmp/tesmoro_w_${id}.b64`;
}

/** Appends one piece of the base64 text to the write's temporary file. */
export function writeChunkScript(id: string, chunk: string, first: boolean): string {
  return `printf '%s' ${q(chunk)} ${first ? ">" : ">>"} ${chunkFilePath(id)} || exit 1`;
}

const HASH =
  'if command -v sha256sum >/dev/null 2>&1; then H=$(sha256sum -b "$1" 2>/dev/null | awk \'{print $1}\'); ' +
  'elif command -v shasum >/dev/null 2>&1; then H=$(shasum -a 256 "$1" 2>/dev/null | awk \'{print $1}\'); else H=__NO_HASH__; fi; ' +
  `printf '${WRITE_HASH}%s\\n' "$H"`;

/**
 * Decodes the collected base64 next to the target, gives it the target's mode when the target exists, and
 * renames it over the target, so the target is either the old or the new file, never a partial one. Without
 * rights in the folder, the same steps run under sudo. Prints the hash of what now stands at the path.
 */
export function writeFinalScript(id: string, path: string): string {
  const p = q(path);
  const dir = q(parentDirectory(path));
  const b64 = chunkFilePath(id);
  const staged = q(`${parentDirectory(path).replace(/\/+$/, "")}/.tesmoro_w_${id}`);
  return [
    `B64=${b64}`,
    `TMPFILE=$(mktemp) || exit 1`,
    `cleanup() { rm -f "$TMPFILE" "$B64" ${staged} 2>/dev/null; }`,
    "trap cleanup EXIT",
    "trap 'exit 1' HUP INT TERM",
    "find /tmp -maxdepth 1 -name 'tesmoro_w_*' -type f -mtime +0 -delete 2>/dev/null",
    `base64 -d < "$B64" > "$TMPFILE" || exit 1`,
    `hash_of() { ${HASH}; }`,
    `if mkdir -p -- ${dir} 2>/dev/null && cp -- "$TMPFILE" ${staged} 2>/dev/null && { [ ! -e ${p} ] || chmod "$(stat -c%a ${p} 2>/dev/null || echo 644)" ${staged}; } && mv -f -- ${staged} ${p} 2>/dev/null; then`,
    `  printf '${WRITE_OK}\\n'`,
    "else",
    `  rm -f ${staged} 2>/dev/null`,
    `  sudo mkdir -p -- ${dir} && sudo cp -- "$TMPFILE" ${staged} && { [ ! -e ${p} ] || { sudo chmod --reference=${p} ${staged} && sudo chown --reference=${p} ${staged}; }; } && sudo mv -f -- ${staged} ${p} && printf '${WRITE_SUDO}\\n' || exit 1`,
    "fi",
    `hash_of ${p}`,
  ].join("\n");
}

export const SUDO_PASSWORD_MARKERS = [
  "sudo: a password is required",
  "sudo: no tty present",
  "incorrect password attempts",
  "sudo: Authentication failure",
  "a terminal is required to read the password",
];

export function parseWriteHash(output: string): string | null {
  const m = new RegExp(`${WRITE_HASH}(\\S+)`).exec(output);
  if (!m) return null;
  const hash = m[1].toLowerCase();
  return hash.length === 64 && hash !== "__no_hash__" ? hash : null;
}

/** The write's own output with its marker lines removed. */
export function stripWriteMarkers(output: string): string {
  return output
    .split("\n")
    .filter((l) => l !== WRITE_OK && l !== WRITE_SUDO && !l.startsWith(WRITE_HASH))
    .join("\n")
    .trim();
}

export function omittedAboveNote(n: number): string {
  return `[... ${n} lines omitted above]\n`;
}
export function omittedBelowNote(n: number): string {
  return `\n[... ${n} lines omitted below. Use offset/limit to read more.]`;
}

/** The lines of a text: CRLF read as LF, no extra empty line after a final line feed. */
export function textLines(text: string): string[] {
  const lines = text.replace(/\r\n/g, "\n").split("\n");
  if (lines.length > 1 && lines[lines.length - 1] === "") lines.pop();
  return lines;
}

function numbered(lines: string[], firstNumber: number): string {
  const width = String(firstNumber + lines.length - 1).length;
  return lines
    .map((line, i) => {
      const cut = line.length > MAX_LINE_CHARS ? line.slice(0, MAX_LINE_CHARS) + " [line truncated]" : line;
      return `${String(firstNumber + i).padStart(width, " ")}\t${cut}`;
    })
    .join("\n");
}

/** Numbered lines offset..offset+limit-1 (cat -n style), with notes for the lines left out. */
export function sliceRemoteTextByLines(text: string, offset = 1, limit = DEFAULT_READ_LINES): string {
  const lines = textLines(text);
  const skip = Math.max(0, offset - 1);
  const shown = lines.slice(skip, skip + limit);
  const below = Math.max(0, lines.length - skip - shown.length);
  return numberedRange(shown, skip + 1, skip, below);
}

/** Lines already cut out on the host: numbered from `firstNumber`, with the counts of the others. */
export function numberedRange(shown: string[], firstNumber: number, above: number, below: number): string {
  return (above > 0 ? omittedAboveNote(above) : "") + numbered(shown, firstNumber) + (below > 0 ? omittedBelowNote(below) : "");
}

/** Curly quotes as their ASCII forms, one character for one. */
export function normalizeQuotes(text: string): string {
  return text.replace(/[\u2018\u2019]/g, "'").replace(/[\u201c\u201d]/g, '"');
}

const OPENS_AFTER = /[\s([{\u2014\u2013]/;

/** new_string given the typography of the text it replaces (curly double and single quotes). */
export function applyFileTypography(newString: string, matched: string): string {
  let out = newString;
  if (/[\u201c\u201d]/.test(matched)) {
    out = [...out].map((c, i, all) => (c === '"' ? (i === 0 || OPENS_AFTER.test(all[i - 1]) ? "\u201c" : "\u201d") : c)).join("");
  }
  if (/[\u2018\u2019]/.test(matched)) {
    out = [...out]
      .map((c, i, all) => {
        if (c !== "'") return c;
        const letter = (x: string | undefined) => x !== undefined && /\p{L}/u.test(x);
        if (letter(all[i - 1]) && letter(all[i + 1])) return "\u2019";
        return i === 0 || OPENS_AFTER.test(all[i - 1]) ? "\u2018" : "\u2019";
      })
      .join("");
  }
  return out;
}

/** Positions of the non-overlapping occurrences of `needle`. */
export function occurrences(text: string, needle: string): number[] {
  const found: number[] = [];
  for (let at = text.indexOf(needle); at >= 0 && needle; at = text.indexOf(needle, at + needle.length)) found.push(at);
  return found;
}

export type EditOutcome = { ok: true; text: string; count: number } | { ok: false; count: number };

/**
 * The edited text: old_string found with curly quotes read as straight ones and, in a file with CRLF line
 * ends, with its line feeds read as CRLF; new_string written in the file's quotes and line ends.
 */
export function applyStrReplace(fileText: string, oldString: string, newString: string, replaceAll: boolean): EditOutcome {
  const crlf = fileText.includes("\r\n");
  const toFileEnds = (s: string) => (crlf ? s.replace(/\r\n/g, "\n").replace(/\n/g, "\r\n") : s);
  const cleanedNew = newString.split("\n").map((l) => l.replace(/[ \t]+$/, "")).join("\n");
  const needle = normalizeQuotes(toFileEnds(oldString));
  const found = occurrences(normalizeQuotes(fileText), needle);
  if (found.length === 0 || (found.length > 1 && !replaceAll)) return { ok: false, count: found.length };
  const matched = fileText.slice(found[0], found[0] + needle.length);
  const replacement = toFileEnds(matched === toFileEnds(oldString) ? cleanedNew : applyFileTypography(cleanedNew, matched));
  let out = "";
  let last = 0;
  for (const at of replaceAll ? found : found.slice(0, 1)) {
    out += fileText.slice(last, at) + replacement;
    last = at + needle.length;
  }
  return { ok: true, text: out + fileText.slice(last), count: found.length };
}
