// Simple commands of a parsed command line and the programs they run: reserved words and grouping are
// skipped, wrapper programs are looked past with their option values, and a program the text cannot name
// (built at run time, hidden behind an unknown wrapper option) is reported instead of guessed.

import { ASSIGNMENT_RE, redirectOperator, ShellSyntaxError, tokenizeShell, type ShellToken } from "./shellTokens";

export interface Redirect {
  /** The operator without its IO number or named descriptor (">", ">>", "<>", "<<", …). */
  op: string;
  target: ShellToken;
}

export interface SimpleCommand {
  /** Word tokens in order; redirect targets and leading assignments excluded. */
  words: ShellToken[];
  /** Environment assignments: leading NAME=value words and those after env-like wrappers. */
  assigns: ShellToken[];
  redirects: Redirect[];
  /** The operator before this command ("" at the start of the line). */
  separator: string;
  /** Index into `words` of the program word, -1 when none was found. */
  programIndex: number;
  /** Lower-cased base name of the program ("" when none). */
  program: string;
  /** Reserved words skipped before the program. */
  reserved: string[];
  /** Wrapper programs skipped before the program (base names). */
  wrappers: string[];
  /** Why the program cannot be told from the text, or null. */
  problem: string | null;
  /** Command texts a wrapper hands to a shell (watch). */
  inlineScripts: string[];
  /** A command run by another one (find -exec). */
  nested: boolean;
}

export interface CommandLine {
  tokens: ShellToken[];
  commands: SimpleCommand[];
  /** "(" or ")" grouping somewhere in the line. */
  grouping: boolean;
  substitution: boolean;
  functionDefinition: boolean;
}

/** Reserved words and grouping skipped when looking for a command's program. */
const RESERVED_SKIP = new Set([
  "!", "{", "}", "]]", "if", "then", "elif", "else", "fi", "do", "done", "while", "until", "esac", "coproc",
]);
/** Reserved words whose following words are data, not a program. */
const RESERVED_HEADERS = new Set(["for", "select", "case", "[["]);

interface WrapperOptions {
  /** Short options taking a value (joined or as the next word). */
  valueShort: string;
  /** Short options without a value. */
  flagShort: string;
  /** Short options whose value, when given, is joined to them (xargs -i, -l, -e). */
  joinedShort?: string;
  valueLong: string[];
  flagLong: string[];
  /** Operand words before the program (timeout's duration). */
  operands?: number;
  /** -NUMBER options (nice -10). */
  numberOption?: boolean;
  /** Options that make the wrapper run a text through a shell: the program cannot be told. */
  scriptShort?: string;
  scriptLong?: string[];
}

export const WRAPPER_OPTIONS: Record<string, WrapperOptions> = {
  command: { valueShort: "", flagShort: "pvV", valueLong: [], flagLong: [] },
  env: {
    valueShort: "uCP",
    flagShort: "i0v",
    valueLong: ["--unset", "--chdir"],
    flagLong: ["--ignore-environment", "--null", "--debug"],
    scriptShort: "S",
    scriptLong: ["--split-string"],
  },
  sudo: {
    valueShort: "ugChpDrtTUR",
    flagShort: "AbEHnPSiskKlvVeBN",
    valueLong: ["--user", "--group", "--close-from", "--host", "--prompt", "--chdir", "--role", "--type",
      "--command-timeout", "--other-user", "--chroot"],
    flagLong: ["--askpass", "--background", "--preserve-env", "--set-home", "--non-interactive",
      "--preserve-groups", "--stdin", "--login", "--shell", "--reset-timestamp", "--remove-timestamp",
      "--bell", "--edit", "--list", "--validate", "--version"],
  },
  doas: { valueShort: "uC", flagShort: "nsL", valueLong: [], flagLong: [] },
  nohup: { valueShort: "", flagShort: "", valueLong: [], flagLong: [] },
  nice: { valueShort: "n", flagShort: "", valueLong: ["--adjustment"], flagLong: [], numberOption: true },
  ionice: { valueShort: "cnpPu", flagShort: "t", valueLong: ["--class", "--classdata", "--pid", "--pgid", "--uid"],
    flagLong: ["--ignore"] },
  strace: { valueShort: "oepsuEabIOPSX", flagShort: "cCdDfFhiknqrtTvVwxyzZ", valueLong: ["--output", "--expr",
    "--attach", "--string-limit", "--user", "--env"], flagLong: ["--follow-forks", "--summary-only"] },
  ltrace: { valueShort: "oepsuaAlnxDLwF", flagShort: "bcCfhiSrtTV", valueLong: ["--output", "--library"],
    flagLong: ["--demangle"] },
  time: { valueShort: "fo", flagShort: "pvaq", valueLong: ["--format", "--output"],
    flagLong: ["--portability", "--verbose", "--append", "--quiet"] },
  timeout: { valueShort: "sk", flagShort: "v", valueLong: ["--signal", "--kill-after"],
    flagLong: ["--preserve-status", "--foreground", "--verbose"], operands: 1 },
  stdbuf: { valueShort: "ioe", flagShort: "", valueLong: ["--input", "--output", "--error"], flagLong: [] },
  xargs: {
    valueShort: "IadEnPLs",
    flagShort: "0rtpxo",
    joinedShort: "ile",
    valueLong: ["--arg-file", "--delimiter", "--max-args", "--max-procs", "--max-lines", "--max-chars",
      "--process-slot-var"],
    flagLong: ["--null", "--no-run-if-empty", "--verbose", "--interactive", "--exit", "--open-tty", "--show-limits",
      "--replace", "--eof"],
  },
  exec: { valueShort: "a", flagShort: "cl", valueLong: [], flagLong: [] },
  busybox: { valueShort: "", flagShort: "", valueLong: [], flagLong: [] },
  setsid: { valueShort: "", flagShort: "cfw", valueLong: [], flagLong: ["--ctty", "--fork", "--wait"] },
  watch: { valueShort: "nq", flagShort: "bcdegtwpx", valueLong: ["--interval"], flagLong: ["--beep", "--color",
    "--differences", "--errexit", "--chgexit", "--exec", "--no-title", "--no-wrap", "--precise"] },
};

export const PROBLEM_FUNCTION = "Command blocked: defines a shell function.";

export function baseName(word: string): string {
  return word.slice(word.lastIndexOf("/") + 1).toLowerCase();
}

function isAssignmentWord(token: ShellToken): boolean {
  return ASSIGNMENT_RE.test(token.value);
}

function builtAtRunTime(token: ShellToken): boolean {
  return !!(token.expands || token.glob || token.substitution);
}

// One decision parses the same text several times (validator, policy, lists); keep the last few results.
const PARSE_CACHE_SIZE = 8;
const parseCache = new Map<string, CommandLine | ShellSyntaxError>();

/**
 * Parses a command line into simple commands; throws ShellSyntaxError when the text does not parse. The result
 * is shared between callers and must not be changed.
 */
export function parseCommandLine(text: string): CommandLine {
  let cached = parseCache.get(text);
  if (!cached) {
    try {
      cached = parseUncached(text);
    } catch (e) {
      if (!(e instanceof ShellSyntaxError)) throw e;
      cached = e;
    }
    if (parseCache.size >= PARSE_CACHE_SIZE) parseCache.delete(parseCache.keys().next().value!);
    parseCache.set(text, cached);
  }
  if (cached instanceof ShellSyntaxError) throw cached;
  return cached;
}

function parseUncached(text: string): CommandLine {
  const tokens = tokenizeShell(text);
  const commands: SimpleCommand[] = [];
  let grouping = false;
  let substitution = false;
  let functionDefinition = false;
  let current = emptyCommand("");
  const finish = (separator: string) => {
    if (current.words.length || current.assigns.length || current.redirects.length) commands.push(current);
    current = emptyCommand(separator);
  };
  for (let t = 0; t < tokens.length; t++) {
    const token = tokens[t];
    if (token.substitution) substitution = true;
    switch (token.kind) {
      case "operator":
        if (token.value === "(" || token.value === ")") {
          grouping = true;
          if (token.value === "(" && tokens[t + 1]?.kind === "operator" && tokens[t + 1].value === ")"
              && current.words.length === 1) {
            functionDefinition = true;
          }
        }
        finish(token.value);
        break;
      case "redirect": {
        const target = tokens[t + 1];
        if (target) current.redirects.push({ op: redirectOperator(token.value), target });
        t++;
        break;
      }
      case "env_assign":
        current.assigns.push(token);
        break;
      default:
        current.words.push(token);
    }
  }
  finish("");
  const all: SimpleCommand[] = [];
  for (const command of commands) {
    findProgram(command);
    if (command.reserved.includes("function")) functionDefinition = true;
    all.push(command, ...nestedCommands(command));
  }
  return { tokens, commands: all, grouping, substitution, functionDefinition };
}

function emptyCommand(separator: string): SimpleCommand {
  return {
    words: [], assigns: [], redirects: [], separator, programIndex: -1, program: "", reserved: [], wrappers: [],
    problem: null, inlineScripts: [], nested: false,
  };
}

function findProgram(command: SimpleCommand): void {
  const words = command.words;
  let i = 0;
  let atStart = true;
  while (i < words.length) {
    const token = words[i];
    const value = token.value;
    if (atStart && !token.quoted && value === "function") {
      command.reserved.push(value);
      command.problem = PROBLEM_FUNCTION;
      return;
    }
    if (atStart && !token.quoted && RESERVED_HEADERS.has(value)) {
      command.reserved.push(value);
      command.program = value;
      command.programIndex = i;
      return;
    }
    if (atStart && !token.quoted && RESERVED_SKIP.has(value)) {
      command.reserved.push(value);
      i++;
      // "coproc NAME { …; }": the name is not the program.
      if (value === "coproc" && words[i + 1]?.value === "{" && /^[A-Za-z_]\w*$/.test(words[i]?.value ?? "")) i++;
      continue;
    }
    if (isAssignmentWord(token)) {
      command.assigns.push(token);
      words.splice(i, 1);
      continue;
    }
    const base = baseName(value);
    const wrapper = WRAPPER_OPTIONS[base];
    if (wrapper && !builtAtRunTime(token)) {
      atStart = false;
      command.wrappers.push(base);
      const next = skipWrapperOptions(base, wrapper, words, i + 1, command);
      if (command.problem) return;
      if (base === "watch" && !words.slice(i + 1, next).some((w) => w.value === "-x" || w.value === "--exec")) {
        command.inlineScripts.push(words.slice(next).map((w) => w.value).join(" "));
      }
      i = next;
      continue;
    }
    // zsh replaces "=name" by the path of the program name.
    if (builtAtRunTime(token) || (!token.quoted && value.startsWith("="))) {
      command.problem = `Command blocked: the program name is built at run time ('${value}').`;
      return;
    }
    command.program = base;
    command.programIndex = i;
    return;
  }
}

function skipWrapperOptions(name: string, wrapper: WrapperOptions, words: ShellToken[], i: number,
  command: SimpleCommand): number {
  const unknown = (option: string) => {
    command.problem = `Command blocked: cannot tell which program '${name}' runs (option '${option}').`;
    return words.length;
  };
  while (i < words.length) {
    const value = words[i].value;
    if (value === "--") {
      i++;
      break;
    }
    if (value.startsWith("--")) {
      const eq = value.indexOf("=");
      const option = eq < 0 ? value : value.slice(0, eq);
      if (wrapper.scriptLong?.includes(option)) return unknown(option);
      if (wrapper.valueLong.includes(option)) i += eq < 0 ? 2 : 1;
      else if (wrapper.flagLong.includes(option)) i++;
      else return unknown(option);
      continue;
    }
    if (!value.startsWith("-") || value === "-") break;
    if (wrapper.numberOption && /^-\d+$/.test(value)) {
      i++;
      continue;
    }
    let consumed = 1;
    for (let k = 1; k < value.length; k++) {
      const letter = value[k];
      if (wrapper.scriptShort?.includes(letter)) return unknown("-" + letter);
      if (wrapper.valueShort.includes(letter)) {
        if (k === value.length - 1) consumed = 2;
        break;
      }
      if (wrapper.joinedShort?.includes(letter)) break;
      if (!wrapper.flagShort.includes(letter)) return unknown("-" + letter);
    }
    i += consumed;
  }
  if (i > words.length) return unknown(words[words.length - 1].value);
  return Math.min(words.length, i + (wrapper.operands ?? 0));
}

/** Commands that find runs with -exec, -execdir, -ok or -okdir. */
function nestedCommands(command: SimpleCommand): SimpleCommand[] {
  if (command.program !== "find") return [];
  const out: SimpleCommand[] = [];
  const words = command.words;
  for (let i = command.programIndex + 1; i < words.length; i++) {
    if (!["-exec", "-execdir", "-ok", "-okdir"].includes(words[i].value)) continue;
    let end = i + 1;
    while (end < words.length && words[end].value !== ";" && words[end].value !== "+") end++;
    const inner = emptyCommand("");
    inner.words = words.slice(i + 1, end);
    inner.nested = true;
    findProgram(inner);
    if (inner.words[inner.programIndex]?.value.includes("{}")) {
      inner.problem = `Command blocked: the program name is built at run time ('${inner.words[inner.programIndex].value}').`;
    }
    out.push(inner);
    i = end;
  }
  return out;
}

/** The command's words joined by single spaces (redirections and leading assignments left out). */
export function commandText(command: SimpleCommand): string {
  return command.words.map((w) => w.value).join(" ");
}

/** The command from its program on, the program written as its base name; "" when there is none. */
export function programText(command: SimpleCommand): string {
  if (command.programIndex < 0) return "";
  return [command.program, ...command.words.slice(command.programIndex + 1).map((w) => w.value)].join(" ");
}

/** Arguments after the program word. */
export function programArgs(command: SimpleCommand): string[] {
  if (command.programIndex < 0) return [];
  return command.words.slice(command.programIndex + 1).map((w) => w.value);
}

export interface ExtractedCommand {
  binary: string;
  rawText: string;
  args: string[];
}

export function extractCommands(tokens: ShellToken[]): ExtractedCommand[] {
  const out: ExtractedCommand[] = [];
  let words: ShellToken[] = [];
  const flush = () => {
    if (!words.length) return;
    const command = emptyCommand("");
    command.words = words;
    findProgram(command);
    out.push({ binary: command.program, rawText: command.words.map((w) => w.value).join(" "), args: programArgs(command) });
    words = [];
  };
  for (let t = 0; t < tokens.length; t++) {
    const token = tokens[t];
    if (token.kind === "operator") flush();
    else if (token.kind === "redirect") t++;
    else if (token.kind === "subst") {
      flush();
      out.push({ binary: "__SUBST__", rawText: token.value, args: [] });
    } else if (token.kind === "word") words.push(token);
  }
  flush();
  return out;
}

