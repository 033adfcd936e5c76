// In-page replacements for alert, confirm and prompt: modal dialogs built straight into the document, usable
// from any code (hooks, store actions, key handlers), in the interface's look.

export interface DialogOptions {
  title?: string;
  okLabel?: string;
  cancelLabel?: string;
  danger?: boolean;
}

type DialogKind = "alert" | "confirm" | "prompt";

// Open dialogs, newest last; only the newest answers Enter and Escape, so one key press closes one dialog.
const openOverlays: HTMLElement[] = [];

const OVERLAY_STYLE: Partial<CSSStyleDeclaration> = {
  position: "fixed",
  inset: "0",
  zIndex: "100000",
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
  background: "rgba(0, 0, 0, 0.55)",
  backdropFilter: "blur(2px)",
  fontFamily: "var(--sans, system-ui, sans-serif)",
};

const PANEL_STYLE: Partial<CSSStyleDeclaration> = {
  minWidth: "300px",
  maxWidth: "440px",
  background: "var(--bg4, #181a1d)",
  border: "1px solid rgba(255, 255, 255, 0.1)",
  borderRadius: "16px",
  boxShadow: "0 24px 64px rgba(0, 0, 0, 0.6)",
  padding: "20px",
  color: "var(--text, #e8e8e8)",
};

const TITLE_STYLE: Partial<CSSStyleDeclaration> = {
  fontSize: "13px",
  fontWeight: "600",
  marginBottom: "8px",
  color: "var(--text, #e8e8e8)",
};

const MESSAGE_STYLE: Partial<CSSStyleDeclaration> = {
  fontSize: "13px",
  lineHeight: "1.5",
  color: "var(--text2, #999999)",
  whiteSpace: "pre-wrap",
};

const INPUT_STYLE: Partial<CSSStyleDeclaration> = {
  marginTop: "14px",
  width: "100%",
  padding: "8px 10px",
  borderRadius: "8px",
  background: "var(--bg, #090a0c)",
  border: "1px solid rgba(255, 255, 255, 0.12)",
  color: "var(--text, #e8e8e8)",
  fontFamily: 'var(--mono, "JetBrains Mono", monospace)',
  fontSize: "13px",
  outline: "none",
};

const ROW_STYLE: Partial<CSSStyleDeclaration> = {
  display: "flex",
  justifyContent: "flex-end",
  gap: "8px",
  marginTop: "18px",
};

const BUTTON_STYLE: Partial<CSSStyleDeclaration> = {
  padding: "7px 14px",
  borderRadius: "8px",
  fontSize: "12px",
  fontWeight: "600",
  cursor: "pointer",
};

const CANCEL_STYLE: Partial<CSSStyleDeclaration> = {
  background: "transparent",
  border: "1px solid rgba(255, 255, 255, 0.14)",
  color: "var(--text2, #999999)",
};

function okStyle(danger: boolean): Partial<CSSStyleDeclaration> {
  return danger
    ? { background: "var(--danger, #e5484d)", color: "#ffffff", border: "1px solid transparent" }
    : { background: "var(--accent, #38d9ec)", color: "#04161a", border: "1px solid transparent" };
}

function element<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className: string,
  ...styles: Partial<CSSStyleDeclaration>[]
): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  el.className = className;
  for (const style of styles) Object.assign(el.style, style);
  return el;
}

function openDialog<T>(kind: DialogKind, message: string, options: DialogOptions, defaultValue = ""): Promise<T> {
  return new Promise<T>((resolve) => {
    const previousFocus = document.activeElement as HTMLElement | null;

    const overlay = element("div", "app-dialog-overlay", OVERLAY_STYLE);
    overlay.setAttribute("role", "dialog");
    overlay.setAttribute("aria-modal", "true");
    const panel = element("div", "app-dialog", PANEL_STYLE);
    overlay.appendChild(panel);

    if (options.title) {
      const title = element("div", "app-dialog__title", TITLE_STYLE);
      title.textContent = options.title;
      panel.appendChild(title);
    }
    const text = element("div", "app-dialog__message", MESSAGE_STYLE);
    text.textContent = message;
    panel.appendChild(text);

    let input: HTMLInputElement | null = null;
    if (kind === "prompt") {
      input = element("input", "app-dialog__input", INPUT_STYLE);
      input.type = "text";
      input.value = defaultValue;
      input.addEventListener("focus", () => (input!.style.borderColor = "var(--accent, #38d9ec)"));
      input.addEventListener("blur", () => (input!.style.borderColor = "rgba(255, 255, 255, 0.12)"));
      panel.appendChild(input);
    }

    const row = element("div", "app-dialog__actions", ROW_STYLE);
    panel.appendChild(row);
    if (kind !== "alert") {
      const cancel = element("button", "app-dialog__cancel", BUTTON_STYLE, CANCEL_STYLE);
      cancel.type = "button";
      cancel.textContent = options.cancelLabel ?? "Cancel";
      cancel.addEventListener("click", () => finish(false));
      row.appendChild(cancel);
    }
    const ok = element("button", "app-dialog__ok", BUTTON_STYLE, okStyle(options.danger === true));
    ok.type = "button";
    ok.textContent = options.okLabel ?? (kind === "confirm" ? "Confirm" : "OK");
    ok.addEventListener("click", () => finish(true));
    row.appendChild(ok);

    let done = false;
    function finish(accepted: boolean) {
      if (done) return;
      done = true;
      document.removeEventListener("keydown", onKeyDown, true);
      openOverlays.splice(openOverlays.indexOf(overlay), 1);
      overlay.remove();
      if (previousFocus && previousFocus.isConnected) previousFocus.focus();
      if (kind === "alert") resolve(undefined as T);
      else if (kind === "confirm") resolve(accepted as T);
      else resolve((accepted ? input!.value : null) as T);
    }

    function onKeyDown(event: KeyboardEvent) {
      if (openOverlays[openOverlays.length - 1] !== overlay) return;
      if (event.key === "Enter") {
        event.preventDefault();
        finish(true);
      } else if (event.key === "Escape") {
        event.preventDefault();
        finish(false);
      }
    }

    overlay.addEventListener("mousedown", (event) => {
      if (event.target !== overlay) return;
      // Without this the press's default action would move the focus away again after it was given back.
      event.preventDefault();
      finish(false);
    });

    document.body.appendChild(overlay);
    openOverlays.push(overlay);
    document.addEventListener("keydown", onKeyDown, true);
    if (input) {
      input.focus();
      input.select();
    } else {
      ok.focus();
    }
  });
}

export function appAlert(message: string, options: DialogOptions = {}): Promise<void> {
  return openDialog<void>("alert", message, options);
}

export function appConfirm(message: string, options: DialogOptions = {}): Promise<boolean> {
  return openDialog<boolean>("confirm", message, options);
}

export function appPrompt(message: string, defaultValue = "", options: DialogOptions = {}): Promise<string | null> {
  return openDialog<string | null>("prompt", message, options, defaultValue);
}
