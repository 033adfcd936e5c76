// Prefix matching of command lines against allowances (safe commands, read-only starts, the user's patterns,
// project lifecycle commands) and refusals (denied patterns, deny and ask rules). An allowance holds only for
// a line the parser fully classifies: every simple command known, nothing built at run time, no protected
// path named. Anything else is left to the user.

import {
  HOME_VARIABLE_RE, isCodeVariable, placeRedirectTarget, validateBashCommand, type CommandContext,
} from "./commandValidator";
import { awkEffects, awkProgramTexts, isAwk, sedEffects, sedScriptTexts } from "./embeddedScripts";
import {
  awkWOption, goModRewrites, lessCommand, OPTION_TABLES, unsafeOption, type OptionTable,
} from "./programOptions";
import { placePath, processViewOf, protectedEntryBelow, protectedEntryOf } from "./remotePaths";
import {
  commandText, parseCommandLine, programArgs, programText, type CommandLine, type SimpleCommand,
} from "./shellCommands";
import { type ShellToken } from "./shellTokens";

export const SAFE_COMMAND_PREFIXES = [
  "git status", "git diff", "git log", "git show", "git branch", "git remote", "git fetch", "git stash list",
  "git tag", "git blame", "git ls-files", "git rev-parse", "git describe", "ls", "la", "ll", "cat", "head", "tail",
  "less", "more", "find", "locate", "which", "whereis", "file", "stat", "wc", "du", "df", "pwd", "ps", "top",
  "htop", "uname", "whoami", "id", "hostname", "uptime", "env", "printenv", "echo", "date", "cal", "grep", "egrep",
  "fgrep", "rg", "ag", "awk", "sed -n", "sort", "uniq", "cut", "tr", "diff", "comm", "cmp", "npm list",
  "npm outdated", "pip list", "pip show", "cargo tree", "go list",
];

export const READ_ONLY_STARTS = [
  "pwd", "ls", "cat", "head", "tail", "grep", "rg", "find", "git status", "git diff", "git log", "git show", "ps",
  "env", "echo", "whoami", "id", "date",
];

export const LIFECYCLE_PREFIXES = [
  "mkdir", "touch ", "chmod +x", "npm install", "npm ci", "npm run", "npm test", "npm start", "npm build",
  "npm init", "npx ", "yarn install", "yarn run ", "yarn add ", "yarn remove ", "yarn dev", "yarn build",
  "yarn test", "yarn ", "pnpm install", "pnpm run ", "pnpm add ", "pnpm dev", "pnpm build", "pnpm test",
  "pip install", "pip3 install", "python -m pip install", "python -m venv", "poetry install", "poetry run ",
  "cargo build", "cargo run", "cargo test", "cargo add", "go mod", "go build", "go run", "go test", "go get",
  "bundle install", "composer install", "mvn ", "gradle ",
];

/** A pattern matches a text equal to it or beginning with it followed by a space (or a tab). */
export function matchesPattern(text: string, pattern: string, allowTab = false): boolean {
  const p = pattern.trim().replace(/\s+/g, " ");
  if (!p) return false;
  if (text === p) return true;
  if (!text.startsWith(p)) return false;
  const next = text[p.length];
  return next === " " || (allowTab && next === "\t");
}

/** Lifecycle prefixes end at a word boundary: "mkdir" covers "mkdir -p x", not a program called "mkdirx". */
function matchesLifecyclePrefix(text: string, prefix: string): boolean {
  if (prefix.endsWith(" ")) return text.startsWith(prefix) || text === prefix.trimEnd();
  return matchesPattern(text, prefix);
}

export function tryParse(command: string): CommandLine | null {
  try {
    return parseCommandLine(command);
  } catch {
    return null;
  }
}

let lastAllowance: { key: string; problem: string | null } | null = null;

export const NAMES_PROTECTED_PATH = "names a protected path";

/**
 * Why the line cannot earn any allowance, or null. Refused lines, substitution and grouping, programs that
 * cannot be told, code-running environment prefixes, words built at run time, protected paths named.
 */
export function allowanceProblem(command: string, context: CommandContext = {}): string | null {
  // One decision asks this several times for the same command.
  const key = `${context.workingDirectory ?? ""}\0${context.remoteHome ?? ""}\0${command}`;
  if (lastAllowance?.key === key) return lastAllowance.problem;
  const problem = findAllowanceProblem(command, context);
  lastAllowance = { key, problem };
  return problem;
}

function findAllowanceProblem(command: string, context: CommandContext): string | null {
  if (validateBashCommand(command, context)) return "refused by the validator";
  const line = tryParse(command);
  if (!line) return "does not parse";
  if (line.substitution || line.grouping || line.functionDefinition) return "grouping or substitution";
  for (const c of line.commands) {
    if (c.problem || c.inlineScripts.length) return "program cannot be told";
    if (c.assigns.some((a) => isCodeVariable(a.value.slice(0, a.value.indexOf("=")).replace(/\+$/, "")))) {
      return "environment prefix runs code";
    }
    if (c.redirects.some((r) => r.target.heredocBody !== undefined && r.target.expands)) return "heredoc expands";
  }
  if (namedProtectedPath(line, context)) return NAMES_PROTECTED_PATH;
  return null;
}

/** The protected entry a command line names (in an argument or a redirect target), or null. */
export function namedProtectedPath(line: CommandLine, context: CommandContext): string | null {
  for (const command of line.commands) {
    const args = command.programIndex < 0 ? command.words : command.words.slice(command.programIndex + 1);
    for (const word of args) {
      const hit = protectedInWord(word, context);
      if (hit) return hit;
    }
    for (const r of command.redirects) {
      const place = placeRedirectTarget(r.op, r.target, context);
      if (!place) continue;
      if ("refused" in place || place.placed === null) return "an unplaceable redirect target";
      const hit = protectedEntryOf(place.placed, context) ?? processViewOf(r.target.value, context, "cwd");
      if (hit) return hit;
    }
  }
  return null;
}

function protectedInWord(word: ShellToken, context: CommandContext): string | null {
  let value = word.value;
  if (value.startsWith("-")) {
    // An option built at run time could be any option of the program.
    if (word.substitution || word.expands) return "a word built at run time";
    // The value of "--file=PATH" or of a short option joined to it ("-f/path").
    const eq = value.indexOf("=");
    const slash = value.indexOf("/");
    if (eq >= 0) value = value.slice(eq + 1);
    else if (slash >= 0) value = value.slice(slash);
    else return null;
  }
  if (word.substitution) return "a substitution";
  if (word.expands) {
    value = value.replace(HOME_VARIABLE_RE, "~");
    if (value.includes("$")) return "a word built at run time";
  }
  if (value.startsWith("~") && !(value === "~" || value.startsWith("~/"))) return "another user's home";
  if (word.glob) {
    // The glob can reach anything below its literal folder.
    const literal = value.slice(0, value.search(/[*?[{]/));
    const folder = literal.includes("/") ? literal.slice(0, literal.lastIndexOf("/")) || "/" : ".";
    const placed = placePath(folder, context, "cwd");
    if (!placed) return "a path above an unknown home";
    return protectedEntryBelow(placed, context) ?? protectedEntryOf(placed, context);
  }
  const placed = placePath(value, context, "cwd");
  if (!placed) return "a path above an unknown home";
  // A folder holding a protected entry counts too: recursive readers (grep -r, find, du) walk into it.
  return protectedEntryOf(placed, context) ?? protectedEntryBelow(placed, context)
    ?? processViewOf(value, context, "cwd");
}

/**
 * Writes into a file other than /dev/null (descriptor duplications do not count). "<>" opens its file for
 * writing too, creating it when missing.
 */
function redirectsIntoFile(command: SimpleCommand): boolean {
  return command.redirects.some((r) => {
    if (r.op.includes("<") && r.op !== "<>") return false;
    if (r.op === ">&" && /^(\d+-?|-)$/.test(r.target.value)) return false;
    return r.target.value !== "/dev/null";
  });
}

const GIT_BRANCH_LISTING = /^(-a|--all|-r|--remotes|-v|-vv|--verbose|-l|--list|--show-current|--no-color|--color|--sort=.*|--format=.*|--column|--no-column)$/;
const GIT_TAG_LISTING = /^(-l|--list|-n\d*|--sort=.*|--format=.*|--column|--no-column)$/;

/**
 * git options that run a program (external diff and text conversion drivers, signature checks through gpg,
 * the remote's upload-pack, the pager) or write a file (--output), on every subcommand of the safe list.
 */
const GIT_OPTIONS: OptionTable = {
  unsafeLong: ["ext-diff", "textconv", "show-signature", "output", "upload-pack", "exec", "exec-path", "paginate"],
  exactLong: ["text"],
};
/** Format placeholders that verify signatures (and so run gpg): %G?, %GS, … and %(signature…). */
const GIT_SIGNATURE_FORMAT = /%G|%\(signature/;

/** Programs whose options decide whether they run or write: a glob that could expand to an option is unsafe. */
const OPTION_SENSITIVE = new Set([...Object.keys(OPTION_TABLES), "git", "find", "uniq", "date", "hostname"]);

/** A glob whose expansion may begin with "-" ("*", "?x", "[-a]*", "{-o,x}"). */
function globCouldBeOption(word: ShellToken): boolean {
  return !!word.glob && /^[*?[{-]/.test(word.value);
}

/** Forms of the built-in list programs that run programs, open a pager or write files. */
function droppedForm(command: SimpleCommand): boolean {
  const args = programArgs(command);
  const argWords = command.words.slice(command.programIndex + 1);
  if (OPTION_SENSITIVE.has(command.program) && argWords.some(globCouldBeOption)) return true;
  const table = OPTION_TABLES[command.program];
  if (table && unsafeOption(args, table)) return true;
  switch (command.program) {
    case "find":
      return args.some((a) => /^-(exec|execdir|ok|okdir|delete|fprint|fprint0|fprintf|fls)$/.test(a));
    case "sed": {
      const texts = sedScriptTexts(args);
      return !texts || texts.some((t) => { const e = sedEffects(t); return e.runs || e.writes; });
    }
    case "less":
      return lessCommand(args) !== null;
    case "uniq":
      // The second operand is the output file; a glob may stand for several.
      return uniqOperands(argWords) > 1;
    case "date":
      return dateSets(args);
    case "hostname":
      return args.some((a) => !a.startsWith("-") || /^-[a-zA-Z]*[Fb]/.test(a)
        || (a.startsWith("--") && ["file", "boot"].some((o) => o.startsWith(a.slice(2).split("=")[0]))));
    case "go":
      return goModRewrites(args);
    case "git":
      return droppedGitForm(args);
    default:
      if (isAwk(command.program)) {
        if (awkWOption(args)) return true;
        const texts = awkProgramTexts(args);
        return !texts || texts.some((t) => { const e = awkEffects(t); return e.runs || e.writes; });
      }
      return false;
  }
}

/** uniq's operands: "-" and every word after "--" count, a glob counts as several. */
function uniqOperands(words: ShellToken[]): number {
  let count = 0;
  let options = true;
  for (const word of words) {
    if (options && word.value === "--") {
      options = false;
      continue;
    }
    if (options && word.value.startsWith("-") && word.value !== "-") continue;
    count += word.glob ? 2 : 1;
  }
  return count;
}

/** date -s / --set (in any abbreviation) or an operand, which sets the clock. */
function dateSets(args: string[]): boolean {
  const long = (a: string, full: string) => a.length > 2 && full.startsWith(a.slice(2).split("=")[0]);
  for (let i = 0; i < args.length; i++) {
    const a = args[i];
    if (a === "--") return i + 1 < args.length;
    if (a.startsWith("--")) {
      if (long(a, "set")) return true;
      if (!a.includes("=") && ["date", "file", "reference"].some((o) => long(a, o))) i++;
      continue;
    }
    if (a.startsWith("-") && a !== "-") {
      // -I and -R take no separate value; -d, -f and -r take the rest of the word or the next one.
      for (let k = 1; k < a.length; k++) {
        if (a[k] === "s") return true;
        if (a[k] === "I") break;
        if ("dfr".includes(a[k])) {
          if (k === a.length - 1) i++;
          break;
        }
      }
      continue;
    }
    if (!a.startsWith("+")) return true;
  }
  return false;
}

function droppedGitForm(args: string[]): boolean {
  if (unsafeOption(args, GIT_OPTIONS) || args.some((a) => GIT_SIGNATURE_FORMAT.test(a))) return true;
  const sub = args[0];
  const rest = args.slice(1);
  switch (sub) {
    case "-c":
    case "--config-env":
      return true;
    case "branch":
      return rest.some((a) => !GIT_BRANCH_LISTING.test(a));
    case "tag":
      return rest.some((a) => !GIT_TAG_LISTING.test(a));
    case "remote":
      return rest.length > 0 && !["-v", "--verbose", "show", "get-url"].includes(rest[0]);
    default:
      return false;
  }
}

/** A simple command that a built-in list may cover: no assignments, no wrappers or reserved words, no writes. */
function builtInListCandidate(command: SimpleCommand): boolean {
  if (command.assigns.length || command.reserved.length || command.nested) return false;
  if (command.wrappers.length && command.programIndex >= 0) return false;
  if (redirectsIntoFile(command)) return false;
  return !droppedForm(command);
}

function everyCommand(line: CommandLine, test: (command: SimpleCommand) => boolean): boolean {
  return line.commands.length > 0 && line.commands.every(test);
}

/** Every simple command matches a safe command prefix. */
export function isSafeCommand(command: string, context: CommandContext = {}): boolean {
  const line = tryParse(command.trim());
  if (!line || allowanceProblem(command.trim(), context)) return false;
  return everyCommand(line, (c) => builtInListCandidate(c)
    && SAFE_COMMAND_PREFIXES.some((p) => matchesPattern(commandText(c), p, true)));
}

/** Every simple command is one of the policy's read-only starts. */
export function isReadOnlyCommand(command: string, context: CommandContext = {}): boolean {
  const line = tryParse(command.trim());
  if (!line || allowanceProblem(command.trim(), context)) return false;
  return everyCommand(line, (c) => builtInListCandidate(c)
    && READ_ONLY_STARTS.some((p) => matchesPattern(commandText(c), p)));
}

export function isLifecycleCommand(command: string, context: CommandContext = {}): boolean {
  const line = tryParse(command.trim());
  if (!line || allowanceProblem(command.trim(), context)) return false;
  return everyCommand(line, (c) => LIFECYCLE_PREFIXES.some((p) => matchesLifecyclePrefix(commandText(c), p)));
}

/** Allowance: the line is fully classified and every simple command matches one of the patterns. */
export function matchesEveryCommand(command: string, patterns: readonly string[], context: CommandContext = {}): boolean {
  const usable = patterns.filter((p) => p.trim());
  if (!usable.length) return false;
  const line = tryParse(command.trim());
  if (!line || allowanceProblem(command.trim(), context)) return false;
  return everyCommand(line, (c) => usable.some((p) => matchesPattern(commandText(c), p)));
}

/**
 * The texts a refusal is matched against for each simple command: the words as written and the command from
 * its program on (past reserved words and wrappers, the program as its base name), so "sudo /bin/rm" and
 * "then rm" meet a deny pattern "rm". A line that does not parse is matched as one text.
 */
export function refusalTexts(command: string): string[][] {
  const trimmed = command.trim();
  const line = tryParse(trimmed);
  if (!line) return [[trimmed.replace(/\s+/g, " ")]];
  return line.commands.map((c) => [commandText(c), programText(c)].filter((t) => t));
}

/** Refusal: any simple command matches one of the patterns. */
export function matchesAnyCommand(command: string, patterns: readonly string[]): boolean {
  const usable = patterns.filter((p) => p.trim());
  if (!usable.length) return false;
  return refusalTexts(command).some((texts) => texts.some((t) => usable.some((p) => matchesPattern(t, p))));
}

const DESTRUCTIVE_WORDS_RE = /(^|[^\w-])(rm|rmdir|unlink|chmod|chown|mv|git\s+push|git\s+commit|npm\s+publish)(?![\w-])/;
const DESTRUCTIVE_PROGRAMS = new Set(["rm", "rmdir", "unlink", "chmod", "chown", "mv"]);

/** The destructive words of the text, or a destructive program found past quoting and wrappers. */
export function isDestructiveCommand(command: string): boolean {
  if (DESTRUCTIVE_WORDS_RE.test(command)) return true;
  const line = tryParse(command);
  if (!line) return false;
  return line.commands.some((c) => {
    if (DESTRUCTIVE_PROGRAMS.has(c.program)) return true;
    const args = programArgs(c);
    const sub = args.find((a) => !a.startsWith("-"));
    return (c.program === "git" && (sub === "push" || sub === "commit")) || (c.program === "npm" && sub === "publish");
  });
}

/** A cd, rm, mv, cp, ln or pushd with an argument holding ".." (any ".." when the text does not parse). */
export function navigatesOutside(command: string): boolean {
  const line = tryParse(command);
  if (!line) return command.includes("..");
  return line.commands.some((c) => ["cd", "rm", "mv", "cp", "ln", "pushd"].includes(c.program)
    && programArgs(c).some((a) => a.includes("..")));
}
