// Texts that travel between the shell and the page: quoting a directory for a typed cd, judging whether a
// directory the output reported may be typed at all, finding the working directory in the prompt history, and
// the plain text of a screen.

// One POSIX shell word, whatever the value holds.
export function shellQuoteSingle(value: string): string {
  return "'" + value.replace(/'/g, `'"'"'`) + "'";
}

// C0 controls, DEL and C1 controls. A directory name holding one of them came from printed output (an OSC 7
// report or a prompt) and could carry a line end or an escape into the shell's input.
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

export function holdsControlCharacter(value: string): boolean {
  return CONTROL.test(value);
}

// The change-directory input for a directory, or null when the directory must not be typed. The "--" keeps a
// name beginning with "-" from being read as an option.
export function changeDirectoryInput(path: string, lineEnd: "\r" | "\n"): string | null {
  const trimmed = path.trim();
  if (trimmed === "" || holdsControlCharacter(trimmed)) return null;
  return "cd -- " + shellQuoteSingle(trimmed) + lineEnd;
}

const CSI = /\x1b\[[0-9;]*[A-Za-z]/g;
const OSC = /\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)/g;
const OTHER_ESC = /\x1b[^[\]]/g;
const PROMPT = /[^@\s]+@[^:\s]+:([^\s#$%>]+)[#$%>]/;

// The directory shown by the last shell prompt in a session's output history, or null.
export function promptDirectory(history: string): string | null {
  if (!history) return null;
  const clean = history.replace(CSI, "").replace(OSC, "").replace(OTHER_ESC, "").replace(/\r/g, "");
  const lines = clean.split("\n");
  for (let i = lines.length - 1; i >= 0; i--) {
    const m = PROMPT.exec(lines[i]);
    if (!m) continue;
    const path = m[1].trim();
    if (path === "~" || path.startsWith("~/") || path.startsWith("~\\")) return null;
    if (path.startsWith("/")) return path;
  }
  return null;
}

// The serialised screen as plain text for readers: control sequences removed, line ends made LF.
export function plainScreenText(serialised: string): string {
  return serialised
    .replace(CSI, "")
    .replace(OSC, "")
    .replace(/\x1b[\s\S]/g, "")
    .replace(/\r\n/g, "\n")
    .replace(/\r/g, "\n");
}
