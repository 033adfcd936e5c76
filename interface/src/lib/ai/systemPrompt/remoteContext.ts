// The shell texts that gather a session's facts and project instructions, and the readers of their output.
// Values enter the scripts only as single-quoted words.

import { shellQuoteSingle } from "../../terminal/shellText";

export const HOST_FACTS_SCRIPT = `printf 'os:%s\\nshell:%s\\nuser:%s\\nhostname:%s\\nhome:%s\\n' "$(uname -s -r 2>/dev/null)" "\${SHELL:-unknown}" "$(whoami 2>/dev/null)" "$(hostname 2>/dev/null)" "\${HOME:-$(eval echo ~)}"`;

export const PROJECT_INSTRUCTIONS_SCRIPT = `for f in AGENTS.md CLAUDE.md .tesmoro/instructions.md; do [ -f "$f" ] && echo "FILE:$f" && cat "$f" && echo "ENDFILE" && break; done`;

/** Longest project instruction text put into a request; a file of megabytes would fill the model's context. */
export const PROJECT_INSTRUCTIONS_LIMIT = 20_000;
export const PROJECT_INSTRUCTIONS_CUT_NOTE = "[… cut at 20,000 characters]";

const FACT_LABELS: Record<string, string> = {
  os: "OS", shell: "Shell", user: "Remote user", hostname: "Hostname", home: "Home directory",
};

/** The facts lines of the probe's output ("OS: …", "Shell: …", …), in the probe's order; [] for an error. */
export function parseHostFacts(output: string): string[] {
  if (output.startsWith("Error:")) return [];
  const lines: string[] = [];
  for (const raw of output.split("\n")) {
    const m = /^(os|shell|user|hostname|home):(.*)$/.exec(raw.replace(/\r$/, ""));
    if (m && m[2].trim()) lines.push(`${FACT_LABELS[m[1]]}: ${m[2].trim()}`);
  }
  return lines;
}

const cdPrefix = (dir: string | null) => (dir ? `cd -- ${shellQuoteSingle(dir)} && ` : "");

export function projectLayoutScript(dir: string | null): string {
  return `${cdPrefix(dir)}find . -maxdepth 3 -type f 2>/dev/null | head -n 200`;
}

export function gitSnapshotScript(dir: string | null): string {
  return `${cdPrefix(dir)}git rev-parse --is-inside-work-tree 2>/dev/null && echo "---" && git branch --show-current 2>/dev/null && echo "---" && git log --oneline -5 2>/dev/null && echo "---" && git status --short 2>/dev/null | head -20`;
}

export function packageJsonScript(dir: string): string {
  const file = shellQuoteSingle(`${dir.replace(/\/+$/, "")}/package.json`);
  return `test -f ${file} && cat ${file} || true`;
}

/** The git lines of the snapshot's output, or null when the directory is not in a work tree. */
export function parseGitSnapshot(output: string): string | null {
  if (output.startsWith("Error:") || !output.includes("true")) return null;
  // Status lines begin with meaningful spaces (" M file"): only the line feeds around a part go.
  const parts = output.split(/^---$/m).map((p) => p.replace(/^\n+|\s+$/g, ""));
  const lines = [`Git branch: ${parts[1] || "(detached)"}`];
  if (parts[2]) lines.push(`Recent commits:\n${parts[2]}`);
  if (parts[3]) lines.push(`Uncommitted changes:\n${parts[3]}`);
  return lines.join("\n");
}

/** The package.json line: a summary of a parsable file, else its head; null for no file. */
export function summarizePackageJson(text: string): string | null {
  const trimmed = text.trim();
  if (!trimmed || trimmed.startsWith("Error:")) return null;
  try {
    const pkg: unknown = JSON.parse(trimmed);
    if (typeof pkg !== "object" || pkg === null || Array.isArray(pkg)) throw new Error("not an object");
    const p = pkg as Record<string, unknown>;
    const count = (v: unknown) => (typeof v === "object" && v !== null ? Object.keys(v).length : 0);
    const scripts = typeof p.scripts === "object" && p.scripts !== null ? Object.keys(p.scripts) : [];
    const names = scripts.length ? scripts.slice(0, 20).join(", ") + (scripts.length > 20 ? " …" : "") : "—";
    const name = typeof p.name === "string" && p.name ? p.name : "unknown";
    return `Node project (package.json): name="${name}" · ${count(p.dependencies)} prod deps · ${count(p.devDependencies)} dev deps · scripts: ${names}`;
  } catch {
    return `package.json (unparsed excerpt):\n${trimmed.slice(0, 1200)}`;
  }
}

/** The instructions file in the loop's output as "**<name>**:\n<text>" (cut to the limit), or null.
 *  A file without a final line feed puts the end mark on its last line, and an output cut by the exec's
 *  limit has no end mark at all; both still hold the file's text. */
export function parseProjectInstructions(stdout: string): string | null {
  const m = /^FILE:([^\n]+)\n/m.exec(stdout);
  if (!m) return null;
  let text = stdout.slice(m.index + m[0].length);
  const end = text.lastIndexOf("ENDFILE");
  if (end >= 0 && text.slice(end + "ENDFILE".length).trim() === "") text = text.slice(0, end);
  return `**${m[1].trim()}**:\n${capProjectInstructions(text.trim())}`;
}

export function capProjectInstructions(text: string): string {
  if (text.length <= PROJECT_INSTRUCTIONS_LIMIT) return text;
  return `${text.slice(0, PROJECT_INSTRUCTIONS_LIMIT)}\n\n${PROJECT_INSTRUCTIONS_CUT_NOTE}`;
}

/** The value of the facts' "Home directory: " line. */
export function homeFromSessionNote(note: string): string | null {
  const line = note.split("\n").find((l) => l.startsWith("Home directory: "));
  const home = line?.slice("Home directory: ".length).trim() ?? "";
  return home || null;
}

/** The value of the facts' "Current working directory: " line. */
export function cwdFromSessionNote(note: string): string | null {
  const line = note.split("\n").find((l) => l.startsWith("Current working directory: "));
  const dir = line?.slice("Current working directory: ".length).trim() ?? "";
  return dir || null;
}
