// What a finished command's exit code means, which commands deserve a warning before they run, and which
// ones remove files.

import { refusalTexts, tryParse } from "./commandClassification";
import { baseName, programArgs } from "./shellCommands";
import { tokenizeShell } from "./shellTokens";

export interface CommandResultMeaning {
  isError: boolean;
  message?: string;
}

const ONE_MEANS: Record<string, string> = {
  grep: "No matches found",
  rg: "No matches found",
  find: "Some directories were inaccessible",
  diff: "Files differ",
  test: "Condition is false",
  "[": "Condition is false",
};

export function interpretCommandResult(command: string, exitCode: number, _stdout = "", _stderr = ""):
  CommandResultMeaning {
  const line = tryParse(command.trim());
  let program = "";
  if (line) {
    const last = [...line.commands].reverse().find((c) => c.program);
    program = last?.program ?? "";
  } else {
    program = baseName(command.trim().split(/\s+/)[0] ?? "");
  }
  if (exitCode === 0) return { isError: false };
  const special = ONE_MEANS[program];
  if (special) return exitCode >= 2 ? { isError: true, message: `Command failed with exit code ${exitCode}` }
    : { isError: false, message: special };
  return { isError: true, message: `Command failed with exit code ${exitCode}` };
}

const WARNINGS: [RegExp, string][] = [
  [/\bgit\s+reset\s+(?:\S+\s+)*--hard\b/, "Note: may discard uncommitted changes"],
  [/\bgit\s+push\b[^;&|\n]*\s(--force|--force-with-lease|-f)(?=[\s=]|$)/, "Note: may overwrite remote history"],
  [/\bgit\s+checkout\s+(--\s+)?\.(\s|$)/, "Note: may discard all working tree changes"],
  [/\bgit\s+restore\s+(--\s+)?\.(\s|$)/, "Note: may discard all working tree changes"],
  [/\bgit\s+stash\s+(drop|clear)\b/, "Note: may permanently remove stashed changes"],
  [/\bgit\s+branch\b[^;&|\n]*\s(-D|--delete\s+--force|--force\s+--delete)(?=\s|$)/, "Note: may force-delete a branch"],
  [/\bgit\s+(commit|push|merge)\b[^;&|\n]*\s--no-verify\b/, "Note: may skip safety hooks"],
  [/\bgit\s+commit\b[^;&|\n]*\s--amend\b/, "Note: may rewrite the last commit"],
];

export function getDestructiveCommandWarning(command: string): string | null {
  for (const [pattern, warning] of WARNINGS.slice(0, 2)) if (pattern.test(command)) return warning;
  const clean = /\bgit\s+clean\b([^;&|\n]*)/.exec(command);
  if (clean && /\s-[a-zA-Z]*f/.test(" " + clean[1]) && !/\s(-[a-zA-Z]*n|--dry-run)\b/.test(" " + clean[1])) {
    return "Note: may permanently delete untracked files";
  }
  for (const [pattern, warning] of WARNINGS.slice(2)) if (pattern.test(command)) return warning;
  const rm = rmOptionLetters(command);
  if (rm.recursiveForce) return "Note: may recursively force-remove files";
  if (rm.recursive) return "Note: may recursively remove files";
  if (rm.force) return "Note: may force-remove files";
  if (/\b(DROP|TRUNCATE)\s+(TABLE|DATABASE|SCHEMA)\b/i.test(command)) return "Note: may drop or truncate database objects";
  if (/\bDELETE\s+FROM\s+[\w."`\[\]]+\s*(;|'|"|\n|$)/i.test(command)) return "Note: may delete all rows from a database table";
  if (/\bkubectl\s+delete\b/.test(command)) return "Note: may delete Kubernetes resources";
  if (/\bterraform\s+destroy\b/.test(command)) return "Note: may destroy Terraform infrastructure";
  return null;
}

function rmOptionLetters(command: string) {
  const result = { recursiveForce: false, recursive: false, force: false };
  const line = tryParse(command);
  if (!line) return result;
  for (const c of line.commands) {
    if (c.program !== "rm") continue;
    for (const a of programArgs(c)) {
      if (a === "--recursive") result.recursive = true;
      else if (a === "--force") result.force = true;
      else if (/^-[a-zA-Z]+$/.test(a)) {
        const r = /[rR]/.test(a);
        const f = a.includes("f");
        if (r && f) result.recursiveForce = true;
        result.recursive ||= r;
        result.force ||= f;
      }
    }
  }
  return result;
}

export function isRemoveCommand(command: string): boolean {
  return refusalTexts(command).some((texts) => texts.some((t) =>
    /^(rm|rmdir|unlink)(\s|$)/.test(t) || (/^find(\s|$)/.test(t) && /(^|\s)-delete(\s|$)/.test(t))));
}

/** The path of "rm [-letters…] <one path>", the path absolute without spaces or quoted; else null. */
export function parseSingleDeletedFilePath(command: string): string | null {
  const m = /^rm((?:\s+-[a-zA-Z]+)*)\s+(\/[^\s'"]+|'[^']+'|"[^"]+")$/.exec(command.trim());
  if (!m) return null;
  try {
    const words = tokenizeShell(m[2]);
    return words.length === 1 ? words[0].value : null;
  } catch {
    return null;
  }
}
