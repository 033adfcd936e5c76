// Options of the programs on the built-in safe and read-only lists that run a program, open a pager or write a
// file (taken from each program's manual). A command using one is left to the user. Long options count in
// every abbreviation the program's option parser could accept, and an option that cannot be told apart from
// one of them counts as one.

export interface OptionTable {
  /**
   * Short letters taking a value: the rest of the word is that value. A value given as the next word is still
   * scanned as a possible option (an unsafe-looking value only makes the command ask).
   */
  valueShort?: string;
  /** Short letters whose value is optional and joined when given (gawk -d[file]). */
  optionalShort?: string;
  /** Short letters that run a program, open a pager or write a file. */
  unsafeShort?: string;
  /** Long names (without "--") that do. */
  unsafeLong?: string[];
  /** Real long options that are also the start of an unsafe name (git --text, not --textconv). */
  exactLong?: string[];
  /** Options given as one dash and a whole name (go, find): the names allowed; any other one is unsafe. */
  singleDashKnown?: string[];
  /** Only these long names (and short letters in `knownShort`) are allowed; any other option is unsafe. */
  knownLong?: string[];
  knownShort?: string;
}

/** "--name" or "--name=value" written as the start of `full` (how getopt_long and its kin accept them). */
function abbreviates(given: string, full: string): boolean {
  return given.length > 0 && full.startsWith(given);
}

function longName(word: string): string {
  const eq = word.indexOf("=");
  return word.slice(2, eq < 0 ? undefined : eq);
}

/**
 * The first option word that makes the command unsafe by the table, or null. Options end at "--"; words
 * without a leading "-" are operands or values (GNU programs take options after operands too, so scanning
 * goes on).
 */
export function unsafeOption(args: readonly string[], table: OptionTable): string | null {
  for (const word of args) {
    if (word === "--") return null;
    if (!word.startsWith("-") || word === "-") continue;
    if (table.singleDashKnown) {
      // Go's flag parser takes "-name" and "--name" alike, with "=value" or the next word.
      const name = word.replace(/^--?/, "").split("=")[0];
      if (!table.singleDashKnown.includes(name)) return word;
      continue;
    }
    if (word.startsWith("--")) {
      const name = longName(word);
      if (table.exactLong?.includes(name)) continue;
      if (table.unsafeLong?.some((full) => abbreviates(name, full))) return word;
      if (table.knownLong && !table.knownLong.some((full) => abbreviates(name, full))) return word;
      continue;
    }
    for (let k = 1; k < word.length; k++) {
      const letter = word[k];
      if (table.unsafeShort?.includes(letter)) return word;
      if (table.knownShort !== undefined && !table.knownShort.includes(letter)) return word;
      if (table.optionalShort?.includes(letter) || table.valueShort?.includes(letter)) break;
    }
  }
  return null;
}

const GAWK_FILE_OR_CODE = ["file", "exec", "include", "load"];
const GAWK_WRITES = ["dump-variables", "debug", "pretty-print", "profile"];

/**
 * Per program (by base name): awk and sed also have their script checks, git its subcommand checks; these are
 * the options on top of those.
 */
export const OPTION_TABLES: Record<string, OptionTable> = {
  // ripgrep: --pre and --hostname-bin run the named program, -z runs decompressors found on PATH.
  rg: {
    valueShort: "ABCEMTdefgjmrt",
    unsafeShort: "z",
    unsafeLong: ["pre", "hostname-bin", "search-zip"],
  },
  // The silver searcher hands --pager to the shell.
  ag: { unsafeLong: ["pager"] },
  // file: -C writes magic.mgc, -z and -Z run external decompressors, -p sets the files' access times.
  file: {
    valueShort: "eFfmP",
    unsafeShort: "CzZp",
    unsafeLong: ["compile", "uncompress", "uncompress-noreport", "preserve-date"],
  },
  // sort: -o writes, --compress-program runs a program, --files0-from reads file names the command line does
  // not show (so a protected file can be read unnamed).
  sort: {
    valueShort: "kStT",
    unsafeShort: "o",
    unsafeLong: ["output", "compress-program", "files0-from"],
  },
  // diff: -l pipes the output through pr.
  diff: {
    valueShort: "CUWFxXSID",
    unsafeShort: "l",
    unsafeLong: ["paginate"],
  },
  // less: -o/-O copy the input into a file, lesskey files can set LESSOPEN (a program) and bind keys,
  // tags files name the files to show, --save-marks writes the history file. "+" commands: see lessCommand.
  less: {
    valueShort: "bDhjpPxyz#",
    unsafeShort: "koOtT",
    unsafeLong: ["log-file", "LOG-FILE", "lesskey-file", "lesskey-src", "lesskey-content", "tag", "tag-file",
      "save-marks"],
  },
  // gawk: -f/-E/-i name program files, -l loads a compiled extension; -d, -D, -o and -p write files.
  awk: {
    valueShort: "FvfeEilW",
    optionalShort: "dDopL",
    unsafeShort: "fEildDop",
    unsafeLong: [...GAWK_FILE_OR_CODE, ...GAWK_WRITES],
  },
  // sed: -i writes the files back, -f names a script file.
  sed: {
    valueShort: "el",
    unsafeShort: "if",
    unsafeLong: ["in-place", "file"],
  },
  // pip: --python runs another interpreter, --keyring-provider may run the keyring program, --log and
  // --cache-dir write files where they name.
  pip: {
    unsafeLong: ["python", "keyring-provider", "log", "log-file", "local-log", "cache-dir"],
  },
  // cargo tree: --config can name runners, credential providers and a config file; -Z unstable features.
  cargo: {
    valueShort: "efF",
    unsafeShort: "Z",
    unsafeLong: ["config"],
  },
  // npm list / outdated: every npm setting is also an option (--logs-dir and --cache write, --userconfig loads
  // another configuration), so only the documented listing options are allowed.
  npm: {
    knownShort: "alpgw",
    knownLong: ["all", "json", "long", "parseable", "global", "depth", "omit", "include", "link",
      "package-lock-only", "unicode", "no-unicode", "workspace", "workspaces", "include-workspace-root",
      "install-links", "before", "min-release-age", "min-release-age-exclude"],
  },
  // go list: -toolexec runs a program, -export and -compiled build packages (compilers, cgo), -mod=mod and
  // -modfile rewrite module files, -pkgdir writes; only the flags that report are allowed.
  go: {
    singleDashKnown: ["e", "f", "json", "m", "u", "versions", "retracted", "reuse", "deps", "test", "find", "tags",
      "C", "mod"],
  },
};
OPTION_TABLES.gawk = OPTION_TABLES.awk;
OPTION_TABLES.mawk = OPTION_TABLES.awk;
OPTION_TABLES.nawk = OPTION_TABLES.awk;

/** A go list "-mod" value other than readonly or vendor (-mod=mod may rewrite go.mod and go.sum). */
export function goModRewrites(args: readonly string[]): boolean {
  for (let i = 0; i < args.length; i++) {
    const a = args[i].replace(/^--/, "-");
    if (a === "-mod" && !["readonly", "vendor"].includes(args[i + 1] ?? "")) return true;
    if (a.startsWith("-mod=") && !["readonly", "vendor"].includes(a.slice(5))) return true;
  }
  return false;
}

/**
 * A less "+" initial command that does more than move or search ("+G", "+100", "+/text"): the others include
 * "!" (a shell command), "|" (a pipe to one), "s" (save to a file) and "v" (an editor).
 */
export function lessCommand(args: readonly string[]): string | null {
  for (const a of args) {
    if (a === "--") return null;
    if (a.startsWith("+") && !/^\+\+?([0-9]*[gG%pP]?|[/?].*|F)$/.test(a)) return a;
  }
  return null;
}

/** An awk -W value part (mawk, and gawk's -W long-option form) that names a program file or writes. */
export function awkWOption(args: readonly string[]): string | null {
  for (let i = 0; i < args.length; i++) {
    const a = args[i];
    if (a === "--") return null;
    if (!/^-[^-]*W/.test(a) || a.startsWith("--")) continue;
    const at = a.indexOf("W");
    const value = at === a.length - 1 ? args[++i] ?? "" : a.slice(at + 1);
    for (const part of value.split(",")) {
      const name = part.split("=")[0];
      if (["exec", ...GAWK_FILE_OR_CODE, ...GAWK_WRITES].some((full) => abbreviates(name, full))) return a;
    }
  }
  return null;
}
