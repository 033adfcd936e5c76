// The "terminal" tab: every terminal preference, each written at once through the store, and the user's own
// themes. A write that storage refuses keeps the previous value and says so in a notice.

import { useCallback, useState, type ReactNode } from "react";
import {
  FONT_SIZE_RANGE,
  type TerminalBackgroundMode,
  type TerminalCursorStyle,
  type TerminalEmulationType,
  type TerminalPreferences,
} from "../../lib/terminal/preferences";
import { paletteFromPrefs, themeApplyFields } from "../../lib/terminal/themeApply";
import { TERMINAL_THEME_PRESETS, type CustomTerminalTheme, type TerminalThemeId } from "../../lib/terminal/themes";
import {
  deleteCustomTerminalTheme,
  readCustomTerminalThemes,
  renameCustomTerminalTheme,
  saveCustomTerminalTheme,
  terminalThemePreset,
} from "../../services/terminal/terminalPreferences";
import { pushToast } from "../../store/useUiFeedback";
import { useAppStore } from "../../store/useAppStore";
import { renderCursorPreview, SectionLabel, TextInput, ToggleCard } from "./SectionLabel";

export const PREFS_WRITE_FAILED = "Could not save terminal preferences: ";
const THEMES_WRITE_FAILED = "Could not save terminal themes: ";
const NEW_SESSIONS_HINT = "Takes effect for new sessions.";
const SELECTION_PICKER_FALLBACK = "#88aacc";

const BACKGROUNDS: { mode: TerminalBackgroundMode; label: string; preview: string }[] = [
  { mode: "solid", label: "Solid", preview: "linear-gradient(135deg, #0d0f10, #13171a)" },
  { mode: "glass", label: "Glass", preview: "linear-gradient(135deg, rgba(0,213,255,0.25), rgba(255,255,255,0.05))" },
  { mode: "image", label: "Image", preview: "linear-gradient(135deg, #253746, #101417 55%, #0d7377)" },
];

const FONTS: { family: string; label: string }[] = [
  { family: "'SF Mono', 'JetBrains Mono', Menlo, monospace", label: "SF Mono" },
  { family: "'JetBrains Mono', Menlo, monospace", label: "JetBrains Mono" },
  { family: "'Fira Code', Menlo, monospace", label: "Fira Code" },
  { family: "'IBM Plex Mono', Menlo, monospace", label: "IBM Plex Mono" },
  { family: "'Source Code Pro', Menlo, monospace", label: "Source Code Pro" },
];

const CURSORS: { style: TerminalCursorStyle; label: string }[] = [
  { style: "block", label: "Block" },
  { style: "underline", label: "Underline" },
  { style: "bar", label: "Bar" },
];

const RENDER_FLAGS: { key: keyof TerminalPreferences; label: string }[] = [
  { key: "antialiasText", label: "Antialias text" },
  { key: "useBoldFonts", label: "Use bold fonts" },
  { key: "allowBlinkingText", label: "Allow blinking text" },
  { key: "displayAnsiColors", label: "Display ANSI colors" },
  { key: "useBrightColorsForBoldText", label: "Bright bold colors" },
  { key: "dynamicForegroundColors", label: "Dynamic contrast" },
];

const BEHAVIOUR_FLAGS: { key: keyof TerminalPreferences; label: string }[] = [
  { key: "copyOnSelect", label: "Copy on select" },
  { key: "rightClickPaste", label: "Right-click to paste" },
  { key: "bellSound", label: "Bell sound" },
];

const EMULATIONS: TerminalEmulationType[] = ["xterm-256color", "xterm-color", "xterm"];

const failureText = (e: unknown) => (e instanceof Error ? e.message : String(e));

function OptionCard({ label, ariaLabel, selected, preview, onClick, children }: {
  label: string; ariaLabel?: string; selected: boolean; preview?: string; onClick(): void; children?: ReactNode;
}) {
  return (
    <button
      type="button"
      className={`settings-v2__option${selected ? " is-selected" : ""}`}
      aria-label={ariaLabel ?? label}
      aria-pressed={selected}
      onClick={onClick}
    >
      <span className="settings-v2__option-preview" style={preview ? { background: preview } : undefined}>
        {children}
      </span>
      <span className="settings-v2__option-label">{label}</span>
    </button>
  );
}

function Slider({ label, value, min, max, step, shown, onChange }: {
  label: string; value: number; min: number; max: number; step: number; shown: string; onChange(n: number): void;
}) {
  return (
    <label className="settings-v2__slider">
      <span className="settings-v2__card-title">{label}</span>
      <input type="range" aria-label={label} min={min} max={max} step={step} value={value} onChange={(e) => onChange(Number(e.target.value))} />
      <span className="settings-v2__slider-value">{shown}</span>
    </label>
  );
}

function ColourPicker({ label, value, onChange }: { label: string; value: string; onChange(hex: string): void }) {
  return (
    <label className="settings-v2__colour">
      <input type="color" aria-label={label} value={value} onChange={(e) => onChange(e.target.value)} />
      <span>{label}</span>
    </label>
  );
}

// A picker shows only six-digit hex colours.
const pickerValue = (colour: string, fallback: string) => (/^#[0-9a-fA-F]{6}$/.test(colour) ? colour : fallback);

export function TerminalSection() {
  const prefs = useAppStore((s) => s.terminalPrefs);
  const [themes, setThemes] = useState<CustomTerminalTheme[]>(() => readCustomTerminalThemes());
  const [newThemeName, setNewThemeName] = useState("");
  const [renaming, setRenaming] = useState<{ id: string; name: string } | null>(null);

  const set = useCallback((partial: Partial<TerminalPreferences>) => {
    try {
      useAppStore.getState().setTerminalPrefs(partial);
    } catch (e) {
      pushToast(PREFS_WRITE_FAILED + failureText(e), { tone: "error" });
    }
  }, []);
  const toggle = (key: keyof TerminalPreferences) => set({ [key]: !useAppStore.getState().terminalPrefs[key] });
  const applyTheme = (id: TerminalThemeId) => set(themeApplyFields(id, terminalThemePreset(id)));

  // Every change of the theme list ends in reading it again.
  const changeThemes = (change: () => void) => {
    try {
      change();
    } catch (e) {
      pushToast(THEMES_WRITE_FAILED + failureText(e), { tone: "error" });
    }
    setThemes(readCustomTerminalThemes());
  };
  const saveTheme = () => {
    if (!newThemeName.trim()) return;
    const current = useAppStore.getState().terminalPrefs;
    changeThemes(() => {
      saveCustomTerminalTheme(newThemeName, paletteFromPrefs(current, terminalThemePreset(current.themeId)));
      setNewThemeName("");
    });
  };
  const commitRename = () => {
    if (!renaming) return;
    changeThemes(() => {
      renameCustomTerminalTheme(renaming.id, renaming.name);
      setRenaming(null);
    });
  };
  const deleteTheme = (id: string) => {
    changeThemes(() => {
      if (deleteCustomTerminalTheme(id) && useAppStore.getState().terminalPrefs.themeId === id) applyTheme("tesmoro");
    });
  };

  return (
    <div className="settings-v2__terminal">
      <section className="settings-v2__section">
        <SectionLabel>Background</SectionLabel>
        <div className="settings-v2__grid">
          {BACKGROUNDS.map((b) => (
            <OptionCard key={b.mode} label={b.label} preview={b.preview} selected={prefs.backgroundMode === b.mode} onClick={() => set({ backgroundMode: b.mode })} />
          ))}
        </div>
        {prefs.backgroundMode === "image" && (
          <TextInput label="Image URL" placeholder="Image URL" value={prefs.backgroundImageUrl} onChange={(v) => set({ backgroundImageUrl: v })} />
        )}
      </section>

      <section className="settings-v2__section">
        <SectionLabel>Theme</SectionLabel>
        <div className="settings-v2__grid">
          {TERMINAL_THEME_PRESETS.map((t) => (
            <OptionCard key={t.id} label={t.label} ariaLabel={`${t.label} theme`} preview={t.preview} selected={prefs.themeId === t.id} onClick={() => applyTheme(t.id)}>
              <span className="settings-v2__prompt" style={{ color: t.foreground }}>{">_"}</span>
            </OptionCard>
          ))}
          {themes.map((t) => (
            <div key={t.id} className="settings-v2__user-theme">
              <OptionCard
                label={t.name}
                ariaLabel={`${t.name} theme`}
                preview={`linear-gradient(135deg, ${t.palette.background}, ${t.palette.bright[4]})`}
                selected={prefs.themeId === t.id}
                onClick={() => applyTheme(t.id)}
              >
                <span className="settings-v2__prompt" style={{ color: t.palette.foreground }}>{">_"}</span>
              </OptionCard>
              {renaming?.id === t.id ? (
                <div className="settings-v2__inline">
                  <TextInput
                    label={`New name for ${t.name}`}
                    value={renaming.name}
                    autoFocus
                    onChange={(v) => setRenaming({ id: t.id, name: v })}
                    onEnter={commitRename}
                  />
                  <button type="button" className="btn btn-primary btn-sm" onClick={commitRename}>Save</button>
                </div>
              ) : (
                <div className="settings-v2__inline">
                  <button type="button" className="btn btn-ghost btn-sm" aria-label={`Rename ${t.name}`} onClick={() => setRenaming({ id: t.id, name: t.name })}>
                    Rename
                  </button>
                  <button type="button" className="btn btn-ghost btn-sm" aria-label={`Delete ${t.name}`} onClick={() => deleteTheme(t.id)}>
                    Delete
                  </button>
                </div>
              )}
            </div>
          ))}
        </div>
        <div className="settings-v2__inline">
          <TextInput label="New theme name" placeholder="New theme name" value={newThemeName} onChange={setNewThemeName} onEnter={saveTheme} />
          <button type="button" className="btn btn-primary btn-sm" disabled={!newThemeName.trim()} onClick={saveTheme}>
            Save Theme
          </button>
        </div>
        <div className="settings-v2__colours">
          <ColourPicker label="Background" value={pickerValue(prefs.backgroundColor, "#000000")} onChange={(c) => set({ backgroundColor: c })} />
          <ColourPicker label="Text" value={pickerValue(prefs.textColor, "#ffffff")} onChange={(c) => set({ textColor: c })} />
          <ColourPicker label="Bold" value={pickerValue(prefs.boldTextColor, "#ffffff")} onChange={(c) => set({ boldTextColor: c })} />
          <ColourPicker
            label="Selection"
            value={prefs.selectionColor.startsWith("#") ? pickerValue(prefs.selectionColor, SELECTION_PICKER_FALLBACK) : SELECTION_PICKER_FALLBACK}
            onChange={(c) => set({ selectionColor: c })}
          />
        </div>
      </section>

      <section className="settings-v2__section">
        <SectionLabel>Font</SectionLabel>
        <div className="settings-v2__grid">
          {FONTS.map((f) => (
            <OptionCard key={f.label} label={f.label} selected={prefs.fontFamily === f.family} onClick={() => set({ fontFamily: f.family })}>
              <span style={{ fontFamily: f.family }}>Aa</span>
            </OptionCard>
          ))}
        </div>
        <Slider
          label="Size"
          min={FONT_SIZE_RANGE.min}
          max={FONT_SIZE_RANGE.max}
          step={1}
          value={prefs.fontSize}
          shown={`${prefs.fontSize}px`}
          onChange={(n) => set({ fontSize: n })}
        />
      </section>

      <section className="settings-v2__section">
        <SectionLabel>Text & Effects</SectionLabel>
        <div className="settings-v2__toggles">
          {RENDER_FLAGS.map((f) => (
            <ToggleCard key={f.key} title={f.label} checked={prefs[f.key] === true} onToggle={() => toggle(f.key)} />
          ))}
        </div>
      </section>

      <section className="settings-v2__section">
        <SectionLabel>Cursor</SectionLabel>
        <div className="settings-v2__grid">
          {CURSORS.map((c) => (
            <OptionCard key={c.style} label={c.label} selected={prefs.cursorStyle === c.style} onClick={() => set({ cursorStyle: c.style })}>
              {renderCursorPreview(c.style)}
            </OptionCard>
          ))}
        </div>
        <div className="settings-v2__colours">
          <ColourPicker label="Color" value={pickerValue(prefs.cursorColor, "#ffffff")} onChange={(c) => set({ cursorColor: c })} />
        </div>
        <ToggleCard title="Blink" checked={prefs.cursorBlink} onToggle={() => toggle("cursorBlink")} />
      </section>

      <section className="settings-v2__section">
        <SectionLabel>ANSI Colors</SectionLabel>
        {(
          [
            ["Standard", "ansiNormal"],
            ["Bright", "ansiBright"],
          ] as const
        ).map(([label, key]) => (
          <div key={key} className="settings-v2__swatches" role="group" aria-label={label}>
            <span className="settings-v2__card-title">{label}</span>
            {prefs[key].map((colour, i) => (
              <input
                key={i}
                type="color"
                aria-label={`${label} colour ${i}`}
                value={pickerValue(colour, "#000000")}
                onChange={(e) => {
                  const list = [...useAppStore.getState().terminalPrefs[key]];
                  list[i] = e.target.value;
                  set({ [key]: list });
                }}
              />
            ))}
          </div>
        ))}
      </section>

      <section className="settings-v2__section">
        <SectionLabel>Behavior</SectionLabel>
        <div className="settings-v2__toggles">
          {BEHAVIOUR_FLAGS.map((f) => (
            <ToggleCard key={f.key} title={f.label} checked={prefs[f.key] === true} onToggle={() => toggle(f.key)} />
          ))}
        </div>
      </section>

      <section className="settings-v2__section">
        <SectionLabel>Scrollback</SectionLabel>
        <Slider
          label="Lines"
          min={500}
          max={50000}
          step={500}
          value={prefs.scrollbackLines}
          shown={prefs.scrollbackLines.toLocaleString()}
          onChange={(n) => set({ scrollbackLines: n })}
        />
        <div className="settings-v2__hint">{NEW_SESSIONS_HINT}</div>
      </section>

      <section className="settings-v2__section">
        <SectionLabel>Terminal Emulation</SectionLabel>
        <div className="settings-v2__toggles">
          {EMULATIONS.map((t) => (
            <ToggleCard key={t} title={t} checked={prefs.terminalEmulationType === t} onToggle={() => set({ terminalEmulationType: t })} />
          ))}
        </div>
        <div className="settings-v2__hint">{NEW_SESSIONS_HINT}</div>
      </section>

      <section className="settings-v2__section">
        <SectionLabel>Local Shell</SectionLabel>
        <TextInput
          label="Local Shell"
          placeholder="Auto-detect (e.g. /bin/zsh, /usr/bin/fish)"
          value={prefs.localShellPath}
          onChange={(v) => set({ localShellPath: v })}
        />
        <div className="settings-v2__hint">Leave empty to use the system default shell. Takes effect for new sessions.</div>
      </section>

      <section className="settings-v2__section">
        <SectionLabel>SSH Connection</SectionLabel>
        <Slider
          label="Keepalive"
          min={0}
          max={60}
          step={1}
          value={prefs.sshKeepaliveInterval}
          shown={prefs.sshKeepaliveInterval === 0 ? "Off" : `${prefs.sshKeepaliveInterval}s`}
          onChange={(n) => set({ sshKeepaliveInterval: n })}
        />
        <div className="settings-v2__hint">How often to send SSH keepalive packets. 0 = disabled. Takes effect for new connections.</div>
        <ToggleCard
          title="Auto-reconnect"
          description="Automatically reconnect when the SSH session drops. Up to 5 retries with exponential backoff."
          checked={prefs.autoreconnect}
          onToggle={() => toggle("autoreconnect")}
        />
        <div className="settings-v2__card-title">Backspace</div>
        <div className="settings-v2__toggles">
          <ToggleCard title="DEL (0x7F)" checked={prefs.backspaceKey === "del"} onToggle={() => set({ backspaceKey: "del" })} />
          <ToggleCard title="BS (0x08)" checked={prefs.backspaceKey === "bs"} onToggle={() => set({ backspaceKey: "bs" })} />
        </div>
      </section>
    </div>
  );
}
