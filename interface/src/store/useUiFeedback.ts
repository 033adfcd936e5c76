// Toasts and confirmation cards, kept outside the component tree so any code can raise them; the one
// UiFeedbackRoot draws the store.

import { useStore } from "zustand";
import { createStore } from "zustand/vanilla";

export type ToastTone = "info" | "success" | "warning" | "error";

export interface ToastItem {
  id: string;
  message: string;
  tone: ToastTone;
  // Milliseconds until it dismisses itself; 0 or less keeps it until dismissed.
  duration: number;
}

export interface ConfirmOptions {
  title: string;
  body?: string;
  confirmLabel?: string;
  cancelLabel?: string;
  destructive?: boolean;
  // The button that has the focus and answers Enter; "confirm" unless said otherwise.
  defaultAction?: "confirm" | "cancel";
}

export interface ConfirmRequest extends ConfirmOptions {
  id: string;
  resolve: (result: boolean) => void;
}

export interface UiFeedbackState {
  toasts: ToastItem[];
  confirms: ConfirmRequest[];
}

export const DEFAULT_TOAST_DURATION_MS = 3500;

export const uiFeedbackStore = createStore<UiFeedbackState>(() => ({ toasts: [], confirms: [] }));

// Shared by both kinds of id, counting from 1.
let idCounter = 0;

function nextId(prefix: "t" | "c"): string {
  idCounter += 1;
  return `${prefix}-${Date.now().toString(36)}-${idCounter}`;
}

export function pushToast(message: string, options: { tone?: ToastTone; duration?: number } = {}): string {
  const toast: ToastItem = {
    id: nextId("t"),
    message,
    tone: options.tone ?? "info",
    duration: options.duration ?? DEFAULT_TOAST_DURATION_MS,
  };
  uiFeedbackStore.setState((s) => ({ toasts: [...s.toasts, toast] }));
  if (toast.duration > 0) setTimeout(() => dismissToast(toast.id), toast.duration);
  return toast.id;
}

export function dismissToast(id: string): void {
  const { toasts } = uiFeedbackStore.getState();
  if (!toasts.some((t) => t.id === id)) return;
  uiFeedbackStore.setState({ toasts: toasts.filter((t) => t.id !== id) });
}

export function requestConfirm(options: ConfirmOptions): Promise<boolean> {
  return new Promise<boolean>((resolve) => {
    const request: ConfirmRequest = { ...options, id: nextId("c"), resolve };
    uiFeedbackStore.setState((s) => ({ confirms: [...s.confirms, request] }));
  });
}

export function resolveConfirm(id: string, result: boolean): void {
  const { confirms } = uiFeedbackStore.getState();
  const request = confirms.find((c) => c.id === id);
  if (!request) return;
  uiFeedbackStore.setState({ confirms: confirms.filter((c) => c.id !== id) });
  request.resolve(result);
}

export function useUiFeedback(): UiFeedbackState {
  return useStore(uiFeedbackStore);
}
