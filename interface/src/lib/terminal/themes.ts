// The built-in terminal colour themes, the colour rule every stored colour passes, and the normalising of the
// user's own saved themes.

export type BuiltinTerminalThemeId =
  | "tesmoro"
  | "graphite"
  | "matrix"
  | "dracula"
  | "nord"
  | "tokyoNight"
  | "solarizedDark"
  | "amber";

export type TerminalThemeId = BuiltinTerminalThemeId | `custom:${string}`;

export interface TerminalThemePalette {
  background: string;
  foreground: string;
  boldTextColor: string;
  cursor: string;
  cursorAccent: string;
  selectionBackground: string;
  // black, red, green, yellow, blue, magenta, cyan, white
  normal: string[];
  bright: string[];
}

export interface TerminalThemePreset extends TerminalThemePalette {
  id: BuiltinTerminalThemeId;
  label: string;
  preview: string;
}

export interface CustomTerminalTheme {
  id: `custom:${string}`;
  name: string;
  palette: TerminalThemePalette;
}

export const CUSTOM_THEME_PREFIX = "custom:";
export const DEFAULT_CUSTOM_THEME_NAME = "Custom Theme";

function preset(
  id: BuiltinTerminalThemeId,
  label: string,
  [background, foreground, boldTextColor, cursor, cursorAccent, selectionBackground, preview]: string[],
  normal: string[],
  bright: string[],
): TerminalThemePreset {
  return { id, label, background, foreground, boldTextColor, cursor, cursorAccent, selectionBackground, preview, normal, bright };
}

export const TERMINAL_THEME_PRESETS: readonly TerminalThemePreset[] = [
  preset(
    "tesmoro",
    "Tesmoro Dark",
    ["#090a0c", "#b9f3fb", "#d7fbff", "#38d9ec", "#090a0c", "rgba(56, 217, 236, 0.22)", "linear-gradient(135deg, #090a0c, #0e2128)"],
    ["#090a0c", "#ef4444", "#22c55e", "#f59e0b", "#3b82f6", "#43abb6", "#38d9ec", "#b9f3fb"],
    ["#6b7280", "#ff6b6b", "#4ade80", "#f97316", "#60a5fa", "#66c6cf", "#5de7f6", "#d7fbff"],
  ),
  preset(
    "graphite",
    "Graphite",
    ["#111317", "#d8dee9", "#eceff4", "#d8dee9", "#111317", "rgba(216, 222, 233, 0.2)", "linear-gradient(135deg, #111317, #2a3136)"],
    ["#15181d", "#bf616a", "#a3be8c", "#ebcb8b", "#81a1c1", "#b48ead", "#88c0d0", "#d8dee9"],
    ["#5b636f", "#d08770", "#b8d8a5", "#f0d39a", "#8faed0", "#c49fbd", "#98d0df", "#eceff4"],
  ),
  preset(
    "matrix",
    "Matrix",
    ["#060b06", "#6cf88b", "#d0ffe0", "#9aff9a", "#060b06", "rgba(108, 248, 139, 0.22)", "linear-gradient(135deg, #060b06, #0e2815)"],
    ["#031403", "#66c66e", "#6cf88b", "#9ff99a", "#70d887", "#74e69f", "#7af2af", "#a7ffb8"],
    ["#2f6334", "#7ad783", "#86ff9f", "#b5ffb0", "#8df0ac", "#95ffbf", "#9affcf", "#d0ffe0"],
  ),
  preset(
    "dracula",
    "Dracula",
    ["#282a36", "#f8f8f2", "#ffffff", "#f8f8f2", "#282a36", "rgba(248, 248, 242, 0.2)", "linear-gradient(135deg, #282a36, #4c3569)"],
    ["#21222c", "#ff5555", "#50fa7b", "#f1fa8c", "#bd93f9", "#ff79c6", "#8be9fd", "#f8f8f2"],
    ["#6272a4", "#ff6e6e", "#69ff94", "#ffffa5", "#d6acff", "#ff92df", "#a4ffff", "#ffffff"],
  ),
  preset(
    "nord",
    "Nord",
    ["#2e3440", "#d8dee9", "#eceff4", "#eceff4", "#2e3440", "rgba(136, 192, 208, 0.22)", "linear-gradient(135deg, #2e3440, #4c566a)"],
    ["#3b4252", "#bf616a", "#a3be8c", "#ebcb8b", "#81a1c1", "#b48ead", "#88c0d0", "#e5e9f0"],
    ["#4c566a", "#d08770", "#b1cfa0", "#f0d399", "#8fb0d1", "#c3a0bc", "#98d0e0", "#eceff4"],
  ),
  preset(
    "tokyoNight",
    "Tokyo Night",
    ["#1a1b26", "#c0caf5", "#d5dcff", "#c0caf5", "#1a1b26", "rgba(122, 162, 247, 0.24)", "linear-gradient(135deg, #1a1b26, #25324f)"],
    ["#15161e", "#f7768e", "#9ece6a", "#e0af68", "#7aa2f7", "#bb9af7", "#7dcfff", "#c0caf5"],
    ["#414868", "#ff8da1", "#b5e08a", "#efbd7a", "#8ab4ff", "#caaaef", "#9be2ff", "#d5dcff"],
  ),
  preset(
    "solarizedDark",
    "Solarized Dark",
    ["#002b36", "#93a1a1", "#fdf6e3", "#93a1a1", "#002b36", "rgba(42, 161, 152, 0.25)", "linear-gradient(135deg, #002b36, #0f4a53)"],
    ["#073642", "#dc322f", "#859900", "#b58900", "#268bd2", "#d33682", "#2aa198", "#eee8d5"],
    ["#586e75", "#ff4b48", "#9db700", "#cfa200", "#3fa4eb", "#ec4f9b", "#43bab1", "#fdf6e3"],
  ),
  preset(
    "amber",
    "Amber",
    ["#141004", "#ffd58a", "#fff5df", "#ffd58a", "#141004", "rgba(255, 180, 84, 0.2)", "linear-gradient(135deg, #141004, #4a2d10)"],
    ["#0d0a03", "#f78c6c", "#ffd58a", "#ffcb6b", "#ffb454", "#fca7ea", "#ffdca8", "#ffedc7"],
    ["#6b572a", "#ffa07f", "#ffe0a3", "#ffd983", "#ffc06a", "#ffb5f0", "#ffe6bc", "#fff5df"],
  ),
];

const DEFAULT_PRESET = TERMINAL_THEME_PRESETS[0];

export function isBuiltinTerminalThemeId(id: unknown): id is BuiltinTerminalThemeId {
  return typeof id === "string" && TERMINAL_THEME_PRESETS.some((p) => p.id === id);
}

export function isCustomTerminalThemeId(id: unknown): id is `custom:${string}` {
  return typeof id === "string" && id.startsWith(CUSTOM_THEME_PREFIX);
}

function paletteOf(p: TerminalThemePreset): TerminalThemePalette {
  const { background, foreground, boldTextColor, cursor, cursorAccent, selectionBackground, normal, bright } = p;
  return { background, foreground, boldTextColor, cursor, cursorAccent, selectionBackground, normal: [...normal], bright: [...bright] };
}

const HEX6 = /^#[0-9a-fA-F]{6}$/;

// A stored colour is kept (trimmed) when it is a six-digit hex colour or an rgb()/rgba() text; anything else,
// three-digit hex and colour names included, gives the fallback.
export function normaliseColour(value: unknown, fallback: string): string {
  if (typeof value !== "string") return fallback;
  const trimmed = value.trim();
  if (HEX6.test(trimmed) || trimmed.startsWith("rgb(") || trimmed.startsWith("rgba(")) return trimmed;
  return fallback;
}

// Exactly eight entries, each by the colour rule against the default's entry; any other value: the default.
export function normaliseColourList(value: unknown, fallback: readonly string[]): string[] {
  if (!Array.isArray(value) || value.length !== 8) return [...fallback];
  return value.map((entry, i) => normaliseColour(entry, fallback[i]));
}

// A saved theme's list: its first eight entries, each against the preset's; a short list is filled up from the
// preset, so the terminal always gets its sixteen colours.
function normaliseThemeList(value: unknown, fallback: readonly string[]): string[] {
  if (!Array.isArray(value)) return [...fallback];
  return fallback.map((def, i) => (i < value.length ? normaliseColour(value[i], def) : def));
}

export function normalisePalette(value: unknown): TerminalThemePalette {
  const raw = (value && typeof value === "object" ? value : {}) as Record<string, unknown>;
  const p = DEFAULT_PRESET;
  const bright = normaliseThemeList(raw.bright, p.bright);
  return {
    background: normaliseColour(raw.background, p.background),
    foreground: normaliseColour(raw.foreground, p.foreground),
    boldTextColor: normaliseColour(raw.boldTextColor, bright[7]),
    cursor: normaliseColour(raw.cursor, p.cursor),
    cursorAccent: normaliseColour(raw.cursorAccent, p.cursorAccent),
    selectionBackground: normaliseColour(raw.selectionBackground, p.selectionBackground),
    normal: normaliseThemeList(raw.normal, p.normal),
    bright,
  };
}

// The stored list of user themes: unreadable gives none, an entry without a "custom:" id is dropped.
export function parseCustomTerminalThemes(text: string | null): CustomTerminalTheme[] {
  if (text === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const themes: CustomTerminalTheme[] = [];
  for (const entry of parsed) {
    if (!entry || typeof entry !== "object") continue;
    const { id, name, palette } = entry as Record<string, unknown>;
    if (!isCustomTerminalThemeId(id)) continue;
    const trimmed = typeof name === "string" ? name.trim() : "";
    themes.push({ id, name: trimmed || DEFAULT_CUSTOM_THEME_NAME, palette: normalisePalette(palette) });
  }
  return themes;
}

// A built-in id gives its preset, a "custom:" id the saved theme's palette when it still exists; every other
// case the default theme.
export function lookupTerminalTheme(id: string, customThemes: readonly CustomTerminalTheme[]): TerminalThemePalette {
  const builtin = TERMINAL_THEME_PRESETS.find((p) => p.id === id);
  if (builtin) return paletteOf(builtin);
  if (isCustomTerminalThemeId(id)) {
    const custom = customThemes.find((t) => t.id === id);
    if (custom) return custom.palette;
  }
  return paletteOf(DEFAULT_PRESET);
}
