// The text side of running a tool's command: how the command is echoed into the terminal pane, how the
// output is cleaned for the model, and how the exit code is told.

const ESC = "\x1b";
const CSI = /\x1b\[[0-9;?]*[\x20-\x2f]*[\x40-\x7e]/g;
const OSC = /\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)/g;
const TWO_CHAR = /\x1b[^\x1b[\]PX^_]/g;
const STRING_SEQUENCE = /\x1b[PX^_][\s\S]*?(?:\x1b\\|\x07|$)/g;
// Controls a terminal acts on (C0 but tab and line feed, DEL, and the C1 set xterm also reads as introducers):
// a displayed command holding one could rewrite the line that shows what ran.
const DISPLAY_CONTROLS = /[\u0000-\u0008\u000b-\u001f\u007f-\u009f]/g;

export const PREVIEW_CHARS = 2000;
// The lines the tools' own scripts print to frame their results ("__TESMORO_CWD__:/dir", the write's OK and
// hash lines): the tool reads them, the user never needs to see them.
const MARKER_LINE = /^__TESMORO_[A-Z0-9_]+__(?::.*)?$/;

/** The command text with every control a terminal would act on removed (tab and line feed kept). */
export function stripDisplayControls(text: string): string {
  return text.replace(/\r\n/g, "\n").replace(DISPLAY_CONTROLS, "");
}

/** The echo of a command: "❯" before the first line, "│" before the others, dim cyan. */
export function displayForm(command: string): string {
  const lines = stripDisplayControls(command)
    .split("\n")
    .map((l) => l.replace(/\s+$/, ""))
    .filter((l) => l !== "");
  if (!lines.length) return `${ESC}[36m${ESC}[2m❯${ESC}[0m`;
  return lines.map((l, i) => `${ESC}[36m${ESC}[2m${i === 0 ? "❯" : "│"} ${l}${ESC}[0m`).join("\r\n");
}

/**
 * Output for the model: escape sequences removed, tabs as two spaces, leading line feeds dropped, trimmed.
 * String sequences go before the two-character escapes, whose removal would eat their ESC "\" terminator and
 * with it the text that follows.
 */
export function cleanExecText(stdout: string, stderr: string): string {
  const joined = [stdout, stderr].filter((s) => s !== "").join("\n");
  return joined
    .replace(CSI, "")
    .replace(OSC, "")
    .replace(STRING_SEQUENCE, "")
    .replace(TWO_CHAR, "")
    .replace(/\t/g, "  ")
    .replace(/^\n+/, "")
    .trim();
}

export function exitCodeNote(code: number): string {
  return `[exit code: ${code}]`;
}

/** The tool output of a finished command: its cleaned text (or "(no output)") and a non-zero exit code. */
export function formatExecResult(cleaned: string, code: unknown): string {
  const text = cleaned || "(no output)";
  return typeof code === "number" && Number.isFinite(code) && code !== 0 ? `${text}\n${exitCodeNote(code)}` : text;
}

/** Output without the marker lines of the tools' scripts. */
export function withoutMarkerLines(text: string): string {
  return text
    .split("\n")
    .filter((line) => !MARKER_LINE.test(line))
    .join("\n")
    .trim();
}

/** What the pane shows of a command's output: a dim preview and, for a failure, the exit code in red. */
export function echoPreview(cleaned: string, code: unknown): string {
  let out = "";
  const shown = withoutMarkerLines(cleaned);
  if (shown) {
    const cut = shown.length > PREVIEW_CHARS ? shown.slice(0, PREVIEW_CHARS) + "\n... (truncated)" : shown;
    out += stripDisplayControls(cut).split("\n").map((l) => `${ESC}[2m${l}${ESC}[0m`).join("\r\n") + "\r\n";
  }
  if (typeof code === "number" && Number.isFinite(code) && code !== 0) out += `${ESC}[31m${ESC}[2m${exitCodeNote(code)}${ESC}[0m\r\n`;
  return out;
}

export function echoError(result: string): string {
  return `${ESC}[31m${ESC}[2m${stripDisplayControls(result)}${ESC}[0m\r\n`;
}
