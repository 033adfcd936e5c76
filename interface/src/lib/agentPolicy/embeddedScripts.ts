// What the small languages inside common commands do: awk programs and sed scripts can run other programs
// and write files, which decides whether such a command may count as read-only.

export interface ScriptEffects {
  runs: boolean;
  writes: boolean;
}

const AWK_PROGRAMS = new Set(["awk", "gawk", "mawk", "nawk"]);

export function isAwk(program: string): boolean {
  return AWK_PROGRAMS.has(program);
}

interface ScriptOptions {
  /** Short letters whose value (the rest of the word or the next word) is a script text. */
  scriptShort: string;
  /** Short letters naming a script file, which cannot be seen. */
  fileShort: string;
  /** Other short letters taking a value. */
  valueShort: string;
  /** Long names (without "--") whose value is a script text, and those naming a script file. */
  scriptLong: string[];
  fileLong: string[];
}

/**
 * Script texts given on the command line, or null when a script file is named. Every script option's text
 * counts wherever it stands (GNU sed takes options after operands too), and so does the first operand unless
 * a script option came before it. Long options count in any abbreviation.
 */
function scriptTexts(args: string[], options: ScriptOptions): string[] | null {
  const texts: string[] = [];
  const longMatch = (name: string, names: string[]) => name.length > 0 && names.some((n) => n.startsWith(name));
  let operandSeen = false;
  for (let i = 0; i < args.length; i++) {
    const a = args[i];
    if (a === "--") {
      if (!operandSeen && !texts.length && i + 1 < args.length) texts.push(args[i + 1]);
      break;
    }
    if (a.startsWith("--")) {
      const eq = a.indexOf("=");
      const name = a.slice(2, eq < 0 ? undefined : eq);
      if (longMatch(name, options.fileLong)) return null;
      if (longMatch(name, options.scriptLong)) texts.push(eq < 0 ? args[++i] ?? "" : a.slice(eq + 1));
      continue;
    }
    if (a.startsWith("-") && a !== "-") {
      for (let k = 1; k < a.length; k++) {
        const letter = a[k];
        if (options.fileShort.includes(letter)) return null;
        if (options.scriptShort.includes(letter)) {
          texts.push(k === a.length - 1 ? args[++i] ?? "" : a.slice(k + 1));
          break;
        }
        if (options.valueShort.includes(letter)) {
          if (k === a.length - 1) i++;
          break;
        }
      }
      continue;
    }
    if (!operandSeen && !texts.length) texts.push(a);
    operandSeen = true;
  }
  return texts;
}

/** Program texts given to awk, or null for program files. */
export function awkProgramTexts(args: string[]): string[] | null {
  return scriptTexts(args, {
    scriptShort: "e", fileShort: "fEi", valueShort: "FvlW", scriptLong: ["source"], fileLong: ["file", "exec", "include"],
  });
}

/** Strips awk string and regular-expression literals so that operators inside them are not seen. */
function awkCode(text: string): string {
  let out = "";
  let i = 0;
  let previous = "";
  while (i < text.length) {
    const c = text[i];
    if (c === '"') {
      i++;
      while (i < text.length && text[i] !== '"') i += text[i] === "\\" ? 2 : 1;
      i++;
      out += '""';
      previous = '"';
      continue;
    }
    // A "/" starts a regular expression where an operand is expected.
    if (c === "/" && (previous === "" || /[(,~!&|{};=\s]$/.test(previous) || /\b(?:print|printf|return)$/.test(out))) {
      i++;
      while (i < text.length && text[i] !== "/" && text[i] !== "\n") i += text[i] === "\\" ? 2 : 1;
      i++;
      out += "//";
      previous = "/";
      continue;
    }
    out += c;
    if (!/\s/.test(c)) previous = c;
    i++;
  }
  return out;
}

export function awkEffects(text: string): ScriptEffects {
  const code = awkCode(text);
  const runs = /\bsystem\s*\(/.test(code) || /(^|[^|])\|(?!\|)/.test(code);
  const writes = /\bprintf?\b[^;{}\n]*>/.test(code) || /\bfflush\b/.test(code) && />/.test(code);
  return { runs, writes };
}

/** Script texts given to sed, or null for script files. */
export function sedScriptTexts(args: string[]): string[] | null {
  return scriptTexts(args, { scriptShort: "e", fileShort: "f", valueShort: "l", scriptLong: ["expression"], fileLong: ["file"] });
}

/**
 * GNU sed commands that run programs ("e", the "e" flag of "s") or write files ("w", "W", the "w" flag).
 * A script that does not parse counts as running programs.
 */
export function sedEffects(script: string): ScriptEffects {
  const effects = { runs: false, writes: false };
  let i = 0;
  const n = script.length;
  const skipBlanks = () => {
    while (i < n && /[\s;]/.test(script[i])) i++;
  };
  const readDelimited = (delimiter: string): boolean => {
    while (i < n && script[i] !== delimiter) {
      if (script[i] === "\\") i++;
      if (script[i] === "\n" && delimiter !== "\n") return false;
      i++;
    }
    if (i >= n) return false;
    i++;
    return true;
  };
  const readAddress = (): boolean => {
    if (script[i] === "/") {
      i++;
      return readDelimited("/");
    }
    if (script[i] === "\\") {
      const delimiter = script[i + 1];
      i += 2;
      return readDelimited(delimiter);
    }
    while (i < n && /[0-9$~+]/.test(script[i])) i++;
    return true;
  };
  const toLineEnd = () => {
    while (i < n && script[i] !== "\n") i++;
  };
  while (true) {
    skipBlanks();
    if (i >= n) return effects;
    if (script[i] === "}" || script[i] === "{") {
      i++;
      continue;
    }
    if (script[i] === "#") {
      toLineEnd();
      continue;
    }
    if (!readAddress()) return { runs: true, writes: effects.writes };
    if (script[i] === ",") {
      i++;
      if (!readAddress()) return { runs: true, writes: effects.writes };
    }
    while (i < n && /\s/.test(script[i])) i++;
    if (script[i] === "!") i++;
    while (i < n && /\s/.test(script[i])) i++;
    const command = script[i++];
    switch (command) {
      case "e":
        effects.runs = true;
        toLineEnd();
        break;
      case "w":
      case "W":
        effects.writes = true;
        toLineEnd();
        break;
      case "r": case "R": case "a": case "i": case "c": case ":":
        toLineEnd();
        break;
      case "b": case "t": case "T":
        while (i < n && script[i] !== ";" && script[i] !== "\n") i++;
        break;
      case "s": {
        const delimiter = script[i++];
        if (!delimiter || delimiter === "\n" || delimiter === "\\") return { runs: true, writes: effects.writes };
        if (!readDelimited(delimiter) || !readDelimited(delimiter)) return { runs: true, writes: effects.writes };
        while (i < n && /[gpiImMe0-9w]/.test(script[i])) {
          if (script[i] === "e") effects.runs = true;
          if (script[i] === "w") {
            effects.writes = true;
            toLineEnd();
            break;
          }
          i++;
        }
        break;
      }
      case "y": {
        const delimiter = script[i++];
        if (!delimiter || !readDelimited(delimiter) || !readDelimited(delimiter)) {
          return { runs: true, writes: effects.writes };
        }
        break;
      }
      case "=": case "d": case "D": case "g": case "G": case "h": case "H": case "l": case "n": case "N":
      case "p": case "P": case "q": case "Q": case "x": case "z": case "F":
        while (i < n && /[0-9 ]/.test(script[i])) i++;
        break;
      default:
        return { runs: true, writes: effects.writes };
    }
  }
}
