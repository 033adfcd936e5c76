// The shell validator: refuses command texts that hide or smuggle code, run banned network programs or
// write into protected files. It runs on every agent command and again inside the command path.

import { awkEffects, awkProgramTexts, isAwk, sedEffects, sedScriptTexts } from "./embeddedScripts";
import { isDescriptorPath, placePath, processViewOf, type PathContext } from "./remotePaths";
import {
  baseName, parseCommandLine, programArgs, type CommandLine, type SimpleCommand,
} from "./shellCommands";
import { redirectOperator, ShellSyntaxError, type ShellToken } from "./shellTokens";

export const BANNED_PROGRAMS = new Set([
  "curl", "curlie", "wget", "axel", "aria2c", "nc", "netcat", "ncat", "telnet", "socat", "lynx", "w3m", "links",
  "elinks", "httpie", "xh", "http-prompt", "http", "chrome", "firefox", "safari", "open", "xdg-open", "alias", "ssh",
  "scp", "sftp", "rsync", "dd", "zmodload", "emulate", "sysopen", "sysread", "syswrite", "sysseek", "zpty", "ztcp",
  "zsocket",
]);

export const EVAL_BUILTINS = new Set(["eval", "source", ".", "exec", "trap", "enable", "builtin", "hash"]);

const SHELLS = new Set(["bash", "sh", "zsh", "fish", "ksh", "dash", "csh", "tcsh", "mksh"]);

/** Programs that run code read from their input. */
export function isInterpreter(program: string): boolean {
  return SHELLS.has(program) || /^(python[0-9.]*|perl[0-9.]*|ruby[0-9.]*|node|nodejs|php[0-9.]*)$/.test(program);
}

export const PROTECTED_REDIRECT_TARGETS = [
  "/etc/", "~/.bashrc", "~/.zshrc", "~/.profile", "~/.bash_profile", "~/.ssh/", "/root/", "/usr/local/bin/",
];

/** Variables whose value the shell or a common program runs as code or loads as a library. */
const CODE_VARIABLES = new Set([
  "PATH", "IFS", "ENV", "BASH_ENV", "SHELLOPTS", "BASHOPTS", "PROMPT_COMMAND", "PS0", "PS1", "PS2", "PS3", "PS4",
  "PAGER", "MANPAGER", "SYSTEMD_PAGER", "EDITOR", "VISUAL", "BROWSER", "LESSOPEN", "LESSCLOSE", "LESSKEY",
  "SSH_ASKPASS", "SUDO_ASKPASS", "PYTHONSTARTUP", "PYTHONPATH", "PYTHONHOME", "PERL5OPT", "PERL5LIB", "PERLLIB",
  "PERL5DB", "RUBYOPT", "RUBYLIB", "NODE_OPTIONS", "NODE_PATH", "RUSTC_WRAPPER", "CARGO_BUILD_RUSTC_WRAPPER",
  "MAKEFLAGS", "TAR_OPTIONS", "ZDOTDIR", "RIPGREP_CONFIG_PATH", "LESS", "GOFLAGS", "GOENV", "GOTOOLCHAIN",
]);
const CODE_VARIABLE_PREFIXES = ["GIT_", "LD_", "DYLD_", "NPM_CONFIG_", "BASH_FUNC_", "PIP_", "CARGO_"];

export function isCodeVariable(name: string): boolean {
  const upper = name.toUpperCase();
  return CODE_VARIABLES.has(upper) || CODE_VARIABLE_PREFIXES.some((p) => upper.startsWith(p));
}

/** git -c keys that cannot run anything. */
const HARMLESS_GIT_CONFIG = /^(color\..*|advice\..*|column\..*|log\.[a-z]+|user\.(name|email)|core\.(quotepath|autocrlf|safecrlf)|init\.defaultbranch|safe\.directory|pull\.(rebase|ff)|(commit|tag)\.gpgsign)$/i;
/**
 * Programs that run a command given in their later words, with options this parser does not model: every later
 * word is looked at as a possible program. The ones with -c take a text for a shell.
 */
const RUNS_A_COMMAND = new Set([
  "chroot", "taskset", "flock", "chrt", "fakeroot", "proxychains", "proxychains4", "torsocks", "unbuffer", "rlwrap",
  "catchsegv", "valgrind", "ssh-agent", "dbus-run-session", "xvfb-run", "sg", "setpriv", "unshare", "nsenter",
  "firejail", "pkexec", "systemd-run", "parallel", "entr", "script", "su", "runuser", "tmux", "screen", "at", "batch",
  "start-stop-daemon", "sshpass", "expect",
]);
const SHELL_TEXT_OPTION = new Set(["su", "runuser", "script", "flock", "sg", "expect", "tmux", "screen"]);
const GIT_PROGRAM_OPTIONS = ["--upload-pack", "--receive-pack", "--exec", "--extcmd"];

export const MESSAGES = {
  control: "Command blocked: contains control characters.",
  invisible: "Command blocked: contains invisible Unicode whitespace characters.",
  substitution: "Command blocked: contains command substitution ($() or backticks). Simplify the command or break it into separate calls.",
  tokenize: "Command blocked: failed to tokenize (malformed shell syntax).",
  pipeToShell: "Command blocked: pipes to a shell interpreter. This is a common injection vector.",
  heredocToShell: "Command blocked: feeds a heredoc or here-string to a shell interpreter.",
  exec: "Command 'exec' is not allowed: it can execute arbitrary code, bypassing security checks.",
  banned: (binary: string) =>
    `Command '${binary}' is not allowed for security reasons. Use the web_search or fetch_url tools instead for HTTP requests.`,
  evalLike: (binary: string) => `Command '${binary}' is not allowed: it can execute arbitrary code, bypassing security checks.`,
  inline: (what: string) => `Command '${what}' is not allowed: inline code execution bypasses security checks.`,
  protectedRedirect: (target: string) => `Command blocked: redirects to protected path '${target}'.`,
  builtTarget: (target: string) => `Command blocked: redirect target is built at run time ('${target}').`,
  gitConfig: (key: string) => `Command blocked: git option '${key}' can run other programs.`,
  network: (target: string) => `Command blocked: redirect opens a network connection ('${target}').`,
  tooDeep: "Command blocked: commands nested too deeply.",
};

const CONTROL_RE = /[\u0000-\u0008\u000B-\u001F\u007F]/;
const INVISIBLE_RE = /[\u00A0\u1680\u2000-\u200B\u2028\u2029\u202F\u205F\u3000\uFEFF]/;
/** Places where bash evaluates a variable's text again, so even a single-quoted $( can run there. */
const RE_EVALUATION_RE = /\(\(|\[\[|\$\[|\$\{|<<|\b(let|declare|typeset|local|readonly|export|read|mapfile|readarray|printf|set|shopt|PS[0-4]|PROMPT_COMMAND)\b/;
const MAX_NESTING = 4;

export type CommandContext = PathContext;

/** Null when the command may run, else the reason it is refused. */
export function validateBashCommand(command: string, context: CommandContext = {}): string | null {
  return validateText(command.trim(), context, 0);
}

function validateText(text: string, context: CommandContext, depth: number): string | null {
  if (!text) return null;
  if (depth > MAX_NESTING) return MESSAGES.tooDeep;
  if (CONTROL_RE.test(text)) return MESSAGES.control;
  if (INVISIBLE_RE.test(text)) return MESSAGES.invisible;
  if (hasUnquotedSubstitution(text)) return MESSAGES.substitution;
  if ((text.includes("$(") || text.includes("`")) && RE_EVALUATION_RE.test(text)) return MESSAGES.substitution;
  let line: CommandLine;
  try {
    line = parseCommandLine(text);
  } catch (e) {
    if (e instanceof ShellSyntaxError) return MESSAGES.tokenize;
    throw e;
  }
  if (line.substitution) return MESSAGES.substitution;
  if (line.functionDefinition) return "Command blocked: defines a shell function.";
  if (hasPipeToInterpreter(line)) return MESSAGES.pipeToShell;
  if (/^exec(\s|$)/.test(text)) return MESSAGES.exec;
  for (const command of line.commands) {
    const reason = validateSimpleCommand(command, context, depth);
    if (reason) return reason;
  }
  return null;
}

/**
 * "$(", a backtick, "<(" or ">(" outside single quotes. Backslash-newline pairs are joined first, as the
 * shell joins them; inside double quotes a single quote is an ordinary character.
 */
export function hasUnquotedSubstitution(text: string): boolean {
  let i = 0;
  let inDouble = false;
  const joined = text.replace(/\\\n/g, (m, offset: number) => (isInsideSingleQuotes(text, offset) ? m : ""));
  while (i < joined.length) {
    const c = joined[i];
    if (c === "\\") {
      i += 2;
      continue;
    }
    if (!inDouble && c === "'") {
      const close = joined.indexOf("'", i + 1);
      if (close < 0) return false;
      i = close + 1;
      continue;
    }
    if (!inDouble && c === "$" && joined[i + 1] === "'") {
      let j = i + 2;
      while (j < joined.length && joined[j] !== "'") j += joined[j] === "\\" ? 2 : 1;
      i = j + 1;
      continue;
    }
    if (c === '"') inDouble = !inDouble;
    if (c === "`") return true;
    if (c === "$" && joined[i + 1] === "(") return true;
    if (!inDouble && (c === "<" || c === ">") && joined[i + 1] === "(") return true;
    i++;
  }
  return false;
}

function isInsideSingleQuotes(text: string, offset: number): boolean {
  let inSingle = false;
  let inDouble = false;
  for (let i = 0; i < offset; i++) {
    const c = text[i];
    if (inSingle) {
      if (c === "'") inSingle = false;
      continue;
    }
    if (c === "\\") {
      i++;
      continue;
    }
    if (c === '"') inDouble = !inDouble;
    else if (c === "'" && !inDouble) inSingle = true;
  }
  return inSingle;
}

/** Reads commands from its input: an interpreter, su, or sudo / doas without a program (a shell). */
function readsCommands(c: SimpleCommand): boolean {
  return isInterpreter(c.program) || c.program === "su"
    || (c.programIndex < 0 && c.wrappers.some((w) => w === "sudo" || w === "doas"));
}

function hasPipeToInterpreter(line: CommandLine): boolean {
  return line.commands.some((c) => (c.separator === "|" || c.separator === "|&") && readsCommands(c));
}

/** After each "|", the program of the next command (past wrappers, by base name) is an interpreter. */
export function hasPipeToShell(tokens: ShellToken[]): boolean {
  const text = tokens.map((t) => (t.kind === "word" ? quoteWord(t.value) : t.value)).join(" ");
  try {
    return hasPipeToInterpreter(parseCommandLine(text));
  } catch {
    return false;
  }
}

function quoteWord(value: string): string {
  return "'" + value.replace(/'/g, "'\"'\"'") + "'";
}

function validateSimpleCommand(command: SimpleCommand, context: CommandContext, depth: number): string | null {
  if (command.problem) return command.problem;
  if (command.wrappers.includes("exec")) return MESSAGES.evalLike("exec");
  // export GIT_SSH_COMMAND=… hands the value to every later program just as a prefix does.
  const declared = ["export", "declare", "typeset", "local", "readonly"].includes(command.program)
    ? command.words.slice(command.programIndex + 1).filter((w) => /^[A-Za-z_]\w*\+?=/.test(w.value)) : [];
  for (const assign of [...command.assigns, ...declared]) {
    const eq = assign.value.indexOf("=");
    const name = assign.value.slice(0, eq).replace(/\+$/, "");
    if (!isCodeVariable(name)) continue;
    const value = resolvedAssignValue(assign);
    const reason = validateText(value, context, depth + 1);
    if (reason) return reason;
  }
  for (const script of command.inlineScripts) {
    const reason = validateText(script, context, depth + 1);
    if (reason) return reason;
  }
  const binary = command.program;
  const args = programArgs(command);
  if (BANNED_PROGRAMS.has(binary)) return MESSAGES.banned(binary);
  if (EVAL_BUILTINS.has(binary)) return MESSAGES.evalLike(binary);
  const inline = inlineCodeOption(binary, args);
  if (inline) return MESSAGES.inline(`${binary} ${inline}`);
  if (readsCommands(command) && command.redirects.some((r) => r.op === "<<" || r.op === "<<-" || r.op === "<<<")) {
    return MESSAGES.heredocToShell;
  }
  if (RUNS_A_COMMAND.has(binary)) {
    if (SHELL_TEXT_OPTION.has(binary)) {
      const option = args.find((a) => a === "-c" || a.startsWith("--command") || /^-[a-zA-Z]*c$/.test(a));
      if (option) return MESSAGES.inline(`${binary} ${option}`);
    }
    for (let j = 0; j < args.length; j++) {
      const later = baseName(args[j]);
      if (BANNED_PROGRAMS.has(later)) return MESSAGES.banned(later);
      const laterInline = inlineCodeOption(later, args.slice(j + 1));
      if (laterInline) return MESSAGES.inline(`${later} ${laterInline}`);
    }
  }
  if (isAwk(binary)) {
    const texts = awkProgramTexts(args) ?? [];
    const running = texts.find((t) => awkEffects(t).runs);
    if (running !== undefined) return MESSAGES.inline(`${binary} ${running}`);
  }
  if (binary === "sed") {
    const texts = sedScriptTexts(args) ?? [];
    const running = texts.find((t) => sedEffects(t).runs);
    if (running !== undefined) return MESSAGES.inline(`sed ${running}`);
  }
  if (binary === "git") {
    const reason = gitProgramOption(args);
    if (reason) return reason;
  }
  for (const redirect of command.redirects) {
    const reason = checkRedirectTarget(redirect.op, redirect.target, context);
    if (reason) return reason;
  }
  return null;
}

/** The value of an environment assignment with quotes removed (the token keeps the text as written). */
function resolvedAssignValue(assign: ShellToken): string {
  const raw = assign.value;
  const eq = raw.indexOf("=");
  if (assign.kind !== "env_assign") return raw.slice(eq + 1);
  try {
    const tokens = parseCommandLine("x " + raw.slice(eq + 1)).tokens;
    return tokens.slice(1).map((t) => t.value).join(" ");
  } catch {
    return raw.slice(eq + 1);
  }
}

/** The option word that makes an interpreter run code given on its command line, or null. */
function inlineCodeOption(binary: string, args: string[]): string | null {
  // Options before the first operand; `valueLetters` take a value (the rest of the word, or the next word).
  const shortCluster = (letters: RegExp, valueLetters = "", valueLong: string[] = []) => {
    for (let i = 0; i < args.length; i++) {
      const a = args[i];
      if (a === "--" || !/^[-+]/.test(a) || a === "-") return null;
      if (a.startsWith("--")) {
        if (["--command", "--eval", "--print", "--run"].some((o) => a === o || a.startsWith(o + "="))) return a;
        if (valueLong.includes(a)) i++;
        continue;
      }
      for (let k = 1; k < a.length; k++) {
        if (letters.test(a[k])) return a;
        if (valueLetters.includes(a[k])) {
          if (k === a.length - 1) i++;
          break;
        }
      }
    }
    return null;
  };
  if (SHELLS.has(binary)) return shortCluster(/c/, "oO", ["--rcfile", "--init-file"]);
  if (/^python[0-9.]*$/.test(binary)) return shortCluster(/c/, "mWXQ");
  if (/^perl[0-9.]*$/.test(binary)) return shortCluster(/[eE]/, "MmIxi0lDdC");
  if (/^ruby[0-9.]*$/.test(binary)) return shortCluster(/e/, "IrCEFKTWx0");
  if (binary === "node" || binary === "nodejs") return shortCluster(/[ep]/, "r");
  if (/^php[0-9.]*$/.test(binary)) return shortCluster(/[rRBE]/, "dcfz");
  return null;
}

function gitProgramOption(args: string[]): string | null {
  for (let i = 0; i < args.length; i++) {
    const a = args[i];
    if (a === "-c" || a === "--config-env") {
      const key = (args[i + 1] ?? "").split("=")[0];
      if (a === "--config-env" || !HARMLESS_GIT_CONFIG.test(key)) return MESSAGES.gitConfig(`${a} ${key}`);
      i++;
      continue;
    }
    if (a.startsWith("--config-env=")) return MESSAGES.gitConfig(a);
    const option = a.split("=")[0];
    if (GIT_PROGRAM_OPTIONS.includes(option)) return MESSAGES.gitConfig(option);
    if (a === "-x" && args.some((w) => w === "rebase" || w === "difftool")) return MESSAGES.gitConfig("-x");
  }
  return null;
}

/** "$HOME" or "${HOME}" at the start of a word, before "/" or the end. */
export const HOME_VARIABLE_RE = /^\$(HOME|\{HOME\})(?=\/|$)/;

/**
 * A redirect target placed as the host will see it ("~/", "$HOME/" and the absolute home compare alike), or
 * the reason it cannot be placed. Descriptor duplications and heredoc words are not targets.
 */
export function placeRedirectTarget(op: string, target: ShellToken, context: CommandContext):
  { placed: string | null } | { refused: string } | null {
  op = redirectOperator(op);
  if (op === "<<" || op === "<<-" || op === "<<<") return null;
  if ((op === ">&" || op === "<&") && /^(\d+-?|-)$/.test(target.value)) return null;
  let value = target.value;
  if (target.expands) value = value.replace(HOME_VARIABLE_RE, "~");
  if (target.glob || target.substitution || (target.expands && value.includes("$"))) {
    return { refused: MESSAGES.builtTarget(target.value) };
  }
  const placed = placePath(value, context, "cwd");
  return { placed };
}

function checkRedirectTarget(op: string, target: ShellToken, context: CommandContext): string | null {
  const place = placeRedirectTarget(op, target, context);
  if (!place) return null;
  if ("refused" in place) return place.refused;
  const placed = place.placed;
  if (placed === null) return MESSAGES.builtTarget(target.value);
  // bash opens a TCP or UDP connection for these names, which makes any redirect a network client.
  if (/^\/dev\/(tcp|udp)\//.test(placed)) return MESSAGES.network(target.value);
  // Through /proc a write reaches any file under another name; a descriptor of the command itself is a dup.
  const bareOp = redirectOperator(op);
  const writes = !bareOp.startsWith("<") || bareOp === "<>";
  if (writes && !isDescriptorPath(placed)
      && processViewOf(target.value.replace(HOME_VARIABLE_RE, "~"), context, "cwd")) {
    return MESSAGES.protectedRedirect(target.value);
  }
  const home = context.remoteHome ? placePath(context.remoteHome, {}) : null;
  const forms = [placed];
  if (home && (placed === home || placed.startsWith(home + "/"))) forms.push("~" + placed.slice(home.length));
  for (const protectedTarget of PROTECTED_REDIRECT_TARGETS) {
    const bare = protectedTarget.replace(/\/$/, "");
    if (forms.some((f) => f.startsWith(protectedTarget) || f === bare)) return MESSAGES.protectedRedirect(target.value);
  }
  return null;
}
