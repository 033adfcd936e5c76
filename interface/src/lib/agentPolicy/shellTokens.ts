// Shell tokenizer shared by the command validator and the permission policy. It reads POSIX sh / bash text
// the way the shell does for the parts that decide which programs run: quoting, line continuations, comments,
// heredoc bodies and redirections with their targets. Text the shell could not parse either is refused.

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
export const ASSIGNMENT_RE = /^[A-Za-z_][A-Za-z0-9_]*\+?=/;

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
        const end = matchParen(text, i + op.length);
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
      const op = redirectOperator(needTarget);
      if (op === "<<" || op === "<<-") {
        pending.push({ token, delimiter: word.value, quoted: word.quoted, stripTabs: op === "<<-" });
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

const IO_NUMBER_RE = /^(\d+|\{[A-Za-z_][A-Za-z0-9_]*\})/;

/** A redirect token's operator without its IO number or named descriptor ("2>>" and "{fd}<>" give ">>", "<>"). */
export function redirectOperator(value: string): string {
  return value.replace(IO_NUMBER_RE, "");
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
      const end = matchParen(text, i + 1);
      value += text.slice(i, end);
      substitution = true;
      expands = true;
      substParts++;
      i = end;
      continue;
    }
    if (c === "$" && text[i + 1] === "{") {
      const end = matchParameterBrace(text, i + 1);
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
      const end = text[i + 1] === "(" ? matchParen(text, i + 1) : matchParameterBrace(text, i + 1);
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

/**
 * Index just past the parenthesis that closes the one at `open`, skipping quoted parts. Only used for "$(",
 * "<(" and ">(", which the validator refuses as substitution whatever their extent.
 */
function matchParen(text: string, open: number): number {
  let depth = 0;
  let i = open;
  while (i < text.length) {
    const c = text[i];
    if (c === "\\") {
      i += 2;
      continue;
    }
    if (c === "'") {
      const close = text.indexOf("'", i + 1);
      if (close < 0) break;
      i = close + 1;
      continue;
    }
    if (c === "(") depth++;
    else if (c === ")") {
      depth--;
      if (depth === 0) return i + 1;
    }
    i++;
  }
  throw new ShellSyntaxError("unterminated (");
}

/**
 * Index just past the "}" that closes the "${" whose "{" is at `open`. The shells end it at the first "}" not
 * escaped by a backslash and not inside a nested "${…}" or "$(…)" (a bare "{" does not nest). Quotes inside
 * the braces are where bash and dash disagree on the closing brace, so a quote there is refused.
 */
function matchParameterBrace(text: string, open: number): number {
  let i = open + 1;
  while (i < text.length) {
    const c = text[i];
    if (c === "\\") {
      i += 2;
      continue;
    }
    if (c === "'" || c === '"' || c === "`") throw new ShellSyntaxError("quote inside ${…}");
    if (c === "$" && text[i + 1] === "{") {
      i = matchParameterBrace(text, i + 1);
      continue;
    }
    if (c === "$" && text[i + 1] === "(") {
      i = matchParen(text, i + 1);
      continue;
    }
    if (c === "}") return i + 1;
    i++;
  }
  throw new ShellSyntaxError("unterminated ${");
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
