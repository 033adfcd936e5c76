// The pieces the settings tabs share: a section's caption, card rows, switches, drop-downs, text fields, and the
// cursor preview the terminal tab's cursor cards show.

import type { InputHTMLAttributes, ReactNode } from "react";
import type { TerminalCursorStyle } from "../../lib/terminal/preferences";

export function SectionLabel({ children }: { children: ReactNode }) {
  return <div className="settings-v2__section-label">{children}</div>;
}

export function renderCursorPreview(type: TerminalCursorStyle) {
  return (
    <span className="settings-v2__cursor-preview">
      typing
      <span className={`settings-v2__cursor settings-v2__cursor--${type}`} />
    </span>
  );
}

// A card row: title and subtitle on the left, the controls on the right.
export function SettingsCard({ title, subtitle, children }: { title: ReactNode; subtitle?: ReactNode; children?: ReactNode }) {
  return (
    <div className="settings-v2__card">
      <div className="settings-v2__card-text">
        <div className="settings-v2__card-title">{title}</div>
        {subtitle && <div className="settings-v2__card-subtitle">{subtitle}</div>}
      </div>
      {children && <div className="settings-v2__card-controls">{children}</div>}
    </div>
  );
}

// A switch row: a click, Enter or Space toggles it.
export function ToggleCard({ title, description, checked, onToggle }: {
  title: string; description?: string; checked: boolean; onToggle(): void;
}) {
  return (
    <div
      className="settings-v2__toggle-card"
      role="switch"
      aria-checked={checked}
      aria-label={title}
      tabIndex={0}
      onClick={onToggle}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          onToggle();
        }
      }}
    >
      <div className="settings-v2__card-text">
        <div className="settings-v2__card-title">{title}</div>
        {description && <div className="settings-v2__card-subtitle">{description}</div>}
      </div>
      <span className={`settings-v2__switch${checked ? " is-on" : ""}`} aria-hidden="true" />
    </div>
  );
}

// A drop-down of fixed choices, each a value and its text.
export function SelectInput<T extends string>({ label, value, options, onChange }: {
  label: string; value: T; options: readonly (readonly [T, string])[]; onChange(v: T): void;
}) {
  return (
    <select className="field-input settings-v2__select" aria-label={label} value={value} onChange={(e) => onChange(e.target.value as T)}>
      {options.map(([v, text]) => (
        <option key={v} value={v}>
          {text}
        </option>
      ))}
    </select>
  );
}

type NativeInputProps = Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange" | "className" | "aria-label">;

// A one-line text field labelled for assistive technology; Enter runs onEnter when one is given.
export function TextInput({ label, value, onChange, onEnter, className, ...native }: NativeInputProps & {
  label: string; value: string; onChange(v: string): void; onEnter?(): void; className?: string;
}) {
  return (
    <input
      {...native}
      className={`field-input settings-v2__input${className ? ` ${className}` : ""}`}
      aria-label={label}
      value={value}
      onChange={(e) => onChange(e.target.value)}
      onKeyDown={
        onEnter &&
        ((e) => {
          if (e.key === "Enter") onEnter();
        })
      }
    />
  );
}
