// Shell tokenizer and simple-command parser shared by the command validator and the permission policy.
// It reads POSIX sh / bash text the way the shell would for the parts that decide WHICH programs run:
// quoting, line continuations, comments, heredoc bodies, redirections (with their targets), reserved words,
// and the option words of wrapper programs. Anything it cannot place is reported, never guessed.

export type ShellTokenKind = "word" | "operator" | "redirect" | "pipe_shell" | "subst" | "env_assign";

export interface ShellToken {
  kind: ShellTokenKind;
  /** Words: quotes removed and escapes decoded; env_assign: the text as written; others: the operator. */
  value: string;
  start: number;
  end: number;
  /** An unquoted or double-quoted "$" expansion (parameter or arithmetic). */
  expands?: boolean;
  /** Unquoted glob characters or a brace list / sequence. */
  glob?: boolean;
  /** A command substitution somewhere in the word (or an expanding heredoc body holding one). */
  substitution?: boolean;
  /** Quoting or escapes were present in the word as written. */
  quoted?: boolean;
  /** On the delimiter word of "<<" / "<<-": the body lines. */
  heredocBody?: string;
}

export class ShellSyntaxError extends Error {}

const BLANKS = new Set([" ", "\t"]);
const METACHARS = new Set([" ", "\t", "\n", ";", "|", "&", "<", ">", "(", ")"]);
const ASSIGNMENT_RE = /^[A-Za-z_][A-Za-z0-9_]*\+?=/;

interface PendingHeredoc {
  token: ShellToken;
  delimiter: string;
  quoted: boolean;
  stripTabs: boolean;
}

/** Splits shell text into tokens; throws ShellSyntaxError for text the shell could not parse either. */
export function tokenizeShell(text: string): ShellToken[] {
  const tokens: ShellToken[] = [];
  const pending: PendingHeredoc[] = [];
  let i = 0;
  let wordsSinceOperator = 0;
  let needTarget: string | null = null;

  const pushOperator = (value: string, start: number, end: number) => {
    if (needTarget) throw new ShellSyntaxError(`missing target after ${needTarget}`);
    tokens.push({ kind: "operator", value, start, end });
    wordsSinceOperator = 0;
  };
  const pushRedirect = (value: string, start: number, end: number) => {
    if (needTarget) throw new ShellSyntaxError(`missing target after ${needTarget}`);
    tokens.push({ kind: "redirect", value, start, end });
    needTarget = value;
  };

  while (i < text.length) {
    const c = text[i];
    if (BLANKS.has(c)) {
      i++;
      continue;
    }
    if (c === "\\" && text[i + 1] === "\n") {
      i += 2;
      continue;
    }
    if (c === "#") {
      while (i < text.length && text[i] !== "\n") i++;
      continue;
    }
    if (c === "\n") {
      pushOperator(";", i, i + 1);
      i++;
      if (pending.length) i = readHeredocBodies(text, i, pending.splice(0));
      continue;
    }
    const two = text.slice(i, i + 2);
    const three = text.slice(i, i + 3);
    if (three === "&>>") {
      pushRedirect("&>>", i, i + 3);
      i += 3;
      continue;
    }
    if (two === "&>") {
      pushRedirect("&>", i, i + 2);
      i += 2;
      continue;
    }
    if (two === "||" || two === "&&" || two === "|&") {
      pushOperator(two, i, i + 2);
      i += 2;
      continue;
    }
    if (c === "|" || c === "&" || c === ";" || c === "(" || c === ")") {
      pushOperator(c, i, i + 1);
      i++;
      continue;
    }
    if (c === "<" || c === ">") {
      const op = readRedirectOperator(text, i);
      if (text[i + op.length] === "(") {
        // <( and >( run a command: report it as a substitution word.
        const end = matchClose(text, i + op.length, "(", ")");
        tokens.push({ kind: "subst", value: text.slice(i, end), start: i, end, substitution: true });
        wordsSinceOperator++;
        i = end;
        continue;
      }
      pushRedirect(op, i, i + op.length);
      i += op.length;
      continue;
    }

    const start = i;
    const word = readWord(text, i);
    i = word.end;
    const raw = text.slice(start, i);
    if ((/^\d+$/.test(raw) || /^\{[A-Za-z_][A-Za-z0-9_]*\}$/.test(raw)) && (text[i] === "<" || text[i] === ">")) {
      // An IO number ("2>") or a named descriptor ("{fd}>") belongs to the redirection.
      const op = readRedirectOperator(text, i);
      pushRedirect(raw + op, start, i + op.length);
      i += op.length;
      continue;
    }
    const token: ShellToken = { kind: "word", value: word.value, start, end: i };
    if (word.expands) token.expands = true;
    if (word.glob) token.glob = true;
    if (word.substitution) token.substitution = true;
    if (word.quoted) token.quoted = true;
    if (needTarget) {
      if (needTarget === "<<" || needTarget === "<<-") {
        pending.push({ token, delimiter: word.value, quoted: word.quoted, stripTabs: needTarget === "<<-" });
      }
      needTarget = null;
      tokens.push(token);
      continue;
    }
    if (wordsSinceOperator === 0 && ASSIGNMENT_RE.test(raw)) {
      token.kind = "env_assign";
      token.value = raw;
    } else if (word.wholeSubstitution) {
      token.kind = "subst";
    }
    wordsSinceOperator++;
    tokens.push(token);
  }
  if (needTarget) throw new ShellSyntaxError(`missing target after ${needTarget}`);
  if (pending.length) readHeredocBodies(text, text.length, pending);
  return tokens;
}

function readRedirectOperator(text: string, i: number): string {
  for (const op of ["<<<", "<<-", "&>>", ">>", ">&", ">|", "<<", "<&", "<>"]) {
    if (text.startsWith(op, i)) return op;
  }
  return text[i];
}

function readHeredocBodies(text: string, i: number, heredocs: PendingHeredoc[]): number {
  for (const doc of heredocs) {
    let body = "";
    let found = false;
    while (i < text.length) {
      const nl = text.indexOf("\n", i);
      const lineEnd = nl < 0 ? text.length : nl;
      const line = text.slice(i, lineEnd);
      i = nl < 0 ? text.length : nl + 1;
      if ((doc.stripTabs ? line.replace(/^\t+/, "") : line) === doc.delimiter) {
        found = true;
        break;
      }
      // dash and bash disagree on continuation lines around the delimiter: refuse to guess.
      if (!doc.quoted && line.endsWith("\\")) throw new ShellSyntaxError("line continuation inside a heredoc");
      body += line + "\n";
    }
    if (!found && i < text.length) throw new ShellSyntaxError("unterminated heredoc");
    doc.token.heredocBody = body;
    if (!doc.quoted) {
      if (body.includes("$(") || body.includes("`")) doc.token.substitution = true;
      if (body.includes("$")) doc.token.expands = true;
    }
  }
  return i;
}

interface WordRead {
  value: string;
  end: number;
  expands: boolean;
  glob: boolean;
  substitution: boolean;
  quoted: boolean;
  wholeSubstitution: boolean;
}

function readWord(text: string, start: number): WordRead {
  let i = start;
  let value = "";
  let expands = false;
  let glob = false;
  let substitution = false;
  let quoted = false;
  let braceDepth = 0;
  let substParts = 0;
  let otherParts = 0;
  while (i < text.length) {
    const c = text[i];
    if (METACHARS.has(c)) break;
    if (c === "\\") {
      if (text[i + 1] === "\n") {
        i += 2;
        continue;
      }
      quoted = true;
      otherParts++;
      if (i + 1 < text.length) value += text[i + 1];
      i += 2;
      continue;
    }
    if (c === "'") {
      const close = text.indexOf("'", i + 1);
      if (close < 0) throw new ShellSyntaxError("unterminated single quote");
      value += text.slice(i + 1, close);
      quoted = true;
      otherParts++;
      i = close + 1;
      continue;
    }
    if (c === "$" && text[i + 1] === "'") {
      let j = i + 2;
      while (j < text.length && text[j] !== "'") j += text[j] === "\\" ? 2 : 1;
      if (j >= text.length) throw new ShellSyntaxError("unterminated $' quote");
      value += decodeAnsiC(text.slice(i + 2, j));
      quoted = true;
      otherParts++;
      i = j + 1;
      continue;
    }
    if (c === "$" && text[i + 1] === '"') {
      i++;
      continue;
    }
    if (c === '"') {
      const dq = readDoubleQuoted(text, i + 1);
      value += dq.value;
      expands ||= dq.expands;
      substitution ||= dq.substitution;
      quoted = true;
      otherParts++;
      i = dq.end;
      continue;
    }
    if (c === "$" && text[i + 1] === "(") {
      const end = matchClose(text, i + 1, "(", ")");
      value += text.slice(i, end);
      substitution = true;
      expands = true;
      substParts++;
      i = end;
      continue;
    }
    if (c === "$" && text[i + 1] === "{") {
      const end = matchClose(text, i + 1, "{", "}");
      value += text.slice(i, end);
      expands = true;
      otherParts++;
      i = end;
      continue;
    }
    if (c === "$" && i + 1 < text.length && /[A-Za-z0-9_@*#?$!-]/.test(text[i + 1])) {
      value += c;
      expands = true;
      otherParts++;
      i++;
      continue;
    }
    if (c === "`") {
      const end = matchBacktick(text, i);
      value += text.slice(i, end);
      substitution = true;
      substParts++;
      i = end;
      continue;
    }
    if (c === "*" || c === "?" || (c === "[" && closesBracket(text, i + 1))) glob = true;
    if (c === "{") braceDepth++;
    else if (c === "}" && braceDepth > 0) braceDepth--;
    else if (braceDepth > 0 && (c === "," || (c === "." && text[i + 1] === "."))) glob = true;
    value += c;
    otherParts++;
    i++;
  }
  return { value, end: i, expands, glob, substitution, quoted, wholeSubstitution: substParts === 1 && otherParts === 0 };
}

/** A "[" starts a glob class only when a "]" follows within the word. */
function closesBracket(text: string, from: number): boolean {
  for (let i = from; i < text.length && !METACHARS.has(text[i]); i++) if (text[i] === "]") return true;
  return false;
}

function readDoubleQuoted(text: string, start: number) {
  let i = start;
  let value = "";
  let expands = false;
  let substitution = false;
  while (i < text.length) {
    const c = text[i];
    if (c === '"') return { value, end: i + 1, expands, substitution };
    if (c === "\\") {
      if (text[i + 1] !== "\n" && i + 1 < text.length) value += text[i + 1];
      i += 2;
      continue;
    }
    if (c === "$" && (text[i + 1] === "(" || text[i + 1] === "{")) {
      const end = matchClose(text, i + 1, text[i + 1], text[i + 1] === "(" ? ")" : "}");
      value += text.slice(i, end);
      expands = true;
      if (text[i + 1] === "(") substitution = true;
      i = end;
      continue;
    }
    if (c === "`") {
      const end = matchBacktick(text, i);
      value += text.slice(i, end);
      substitution = true;
      i = end;
      continue;
    }
    if (c === "$" && i + 1 < text.length && /[A-Za-z0-9_@*#?$!-]/.test(text[i + 1])) expands = true;
    value += c;
    i++;
  }
  throw new ShellSyntaxError("unterminated double quote");
}

/** Index just past the bracket that closes the one at `open`, skipping quoted parts. */
function matchClose(text: string, open: number, opener: string, closer: string): number {
  let depth = 0;
  let i = open;
  while (i < text.length) {
    const c = text[i];
    if (c === "\\") {
      i += 2;
      continue;
    }
    if (c === "'" && opener === "(") {
      const close = text.indexOf("'", i + 1);
      if (close < 0) break;
      i = close + 1;
      continue;
    }
    if (c === opener) depth++;
    else if (c === closer) {
      depth--;
      if (depth === 0) return i + 1;
    }
    i++;
  }
  throw new ShellSyntaxError(`unterminated ${opener}`);
}

function matchBacktick(text: string, open: number): number {
  let i = open + 1;
  while (i < text.length) {
    if (text[i] === "\\") {
      i += 2;
      continue;
    }
    if (text[i] === "`") return i + 1;
    i++;
  }
  throw new ShellSyntaxError("unterminated backtick");
}

const SIMPLE_ESCAPES: Record<string, string> = {
  a: "\x07", b: "\b", e: "\x1b", E: "\x1b", f: "\f", n: "\n", r: "\r", t: "\t", v: "\v",
  "\\": "\\", "'": "'", '"': '"', "?": "?",
};

/** Decodes the inside of a $'…' quote the way bash does. */
export function decodeAnsiC(body: string): string {
  let out = "";
  let i = 0;
  while (i < body.length) {
    const c = body[i];
    if (c !== "\\" || i + 1 >= body.length) {
      out += c;
      i++;
      continue;
    }
    const e = body[i + 1];
    i += 2;
    if (e in SIMPLE_ESCAPES) {
      out += SIMPLE_ESCAPES[e];
    } else if (e === "x" || e === "u" || e === "U") {
      const max = e === "x" ? 2 : e === "u" ? 4 : 8;
      const m = /^[0-9A-Fa-f]+/.exec(body.slice(i, i + max));
      if (!m) {
        out += "\\" + e;
        continue;
      }
      out += String.fromCodePoint(Math.min(parseInt(m[0], 16), 0x10ffff));
      i += m[0].length;
    } else if (/[0-7]/.test(e)) {
      const m = /^[0-7]{0,2}/.exec(body.slice(i, i + 2))!;
      out += String.fromCharCode(parseInt(e + m[0], 8) & 0xff);
      i += m[0].length;
    } else if (e === "c" && i < body.length) {
      out += String.fromCharCode(body.charCodeAt(i) & 0x1f);
      i++;
    } else {
      out += e;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Simple commands and their programs

export interface Redirect {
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

interface WrapperSpec {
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

export const WRAPPER_SPECS: Record<string, WrapperSpec> = {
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
        if (target) current.redirects.push({ op: token.value, target });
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
      continue;
    }
    if (isAssignmentWord(token)) {
      command.assigns.push(token);
      words.splice(i, 1);
      continue;
    }
    const base = baseName(value);
    const spec = WRAPPER_SPECS[base];
    if (spec && !builtAtRunTime(token)) {
      atStart = false;
      command.wrappers.push(base);
      const next = skipWrapperOptions(base, spec, words, i + 1, command);
      if (command.problem) return;
      if (base === "watch" && !words.slice(i + 1, next).some((w) => w.value === "-x" || w.value === "--exec")) {
        command.inlineScripts.push(words.slice(next).map((w) => w.value).join(" "));
      }
      i = next;
      continue;
    }
    if (builtAtRunTime(token)) {
      command.problem = `Command blocked: the program name is built at run time ('${value}').`;
      return;
    }
    command.program = base;
    command.programIndex = i;
    return;
  }
}

function skipWrapperOptions(name: string, spec: WrapperSpec, words: ShellToken[], i: number,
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
      if (spec.scriptLong?.includes(option)) return unknown(option);
      if (spec.valueLong.includes(option)) i += eq < 0 ? 2 : 1;
      else if (spec.flagLong.includes(option)) i++;
      else return unknown(option);
      continue;
    }
    if (!value.startsWith("-") || value === "-") break;
    if (spec.numberOption && /^-\d+$/.test(value)) {
      i++;
      continue;
    }
    let consumed = 1;
    for (let k = 1; k < value.length; k++) {
      const letter = value[k];
      if (spec.scriptShort?.includes(letter)) return unknown("-" + letter);
      if (spec.valueShort.includes(letter)) {
        if (k === value.length - 1) consumed = 2;
        break;
      }
      if (spec.joinedShort?.includes(letter)) break;
      if (!spec.flagShort.includes(letter)) return unknown("-" + letter);
    }
    i += consumed;
  }
  if (i > words.length) return unknown(words[words.length - 1].value);
  return Math.min(words.length, i + (spec.operands ?? 0));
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

// ---------------------------------------------------------------------------------------------------------
// The token-level helpers other parts of the agent use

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

export function extractRedirectTargets(tokens: ShellToken[]): string[] {
  const out: string[] = [];
  for (let t = 0; t + 1 < tokens.length; t++) {
    if (tokens[t].kind === "redirect") out.push(tokens[t + 1].value);
  }
  return out;
}

export function hasCommandSubstitution(tokens: ShellToken[]): boolean {
  return tokens.some((t) => t.kind === "subst" || t.substitution);
}
