// Draws the feedback store: the toast stack and the newest pending confirmation card.

import { useEffect, useRef } from "react";
import { createPortal } from "react-dom";
import {
  dismissToast,
  resolveConfirm,
  useUiFeedback,
  type ConfirmRequest,
  type ToastItem,
  type ToastTone,
} from "../store/useUiFeedback";

const TONE_ICONS: Record<ToastTone, string> = { success: "✓", warning: "!", error: "✕", info: "i" };

function Toast({ toast }: { toast: ToastItem }) {
  const urgent = toast.tone === "error" || toast.tone === "warning";
  return (
    <div className={`ui-toast ui-toast--${toast.tone}`} role={urgent ? "alert" : "status"}>
      <span className="ui-toast__icon" aria-hidden="true">
        {TONE_ICONS[toast.tone]}
      </span>
      <span className="ui-toast__message">{toast.message}</span>
      <button type="button" className="ui-toast__close" aria-label="Dismiss" onClick={() => dismissToast(toast.id)}>
        ×
      </button>
    </div>
  );
}

function ConfirmCard({ request }: { request: ConfirmRequest }) {
  const confirmRef = useRef<HTMLButtonElement>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const titleId = `${request.id}-title`;
  const bodyId = `${request.id}-body`;
  const cancelIsDefault = request.defaultAction === "cancel";

  useEffect(() => {
    // The focus goes back where it was once the card is answered, as long as that is still on the page.
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    (cancelIsDefault ? cancelRef : confirmRef).current?.focus();
    const onKeyDown = (event: KeyboardEvent) => {
      // A page dialog above the card already took this key.
      if (event.defaultPrevented) return;
      if (event.key === "Escape") {
        event.preventDefault();
        resolveConfirm(request.id, false);
      } else if (event.key === "Enter") {
        event.preventDefault();
        resolveConfirm(request.id, !cancelIsDefault);
      }
    };
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("keydown", onKeyDown);
      if (before?.isConnected) before.focus();
    };
  }, [request.id, cancelIsDefault]);

  const cardClass = `ui-confirm${request.destructive ? " ui-confirm--destructive" : ""}`;
  const confirmClass = `ui-confirm__btn ${request.destructive ? "ui-confirm__btn--danger" : "ui-confirm__btn--primary"}`;
  // A direct child of the body, where the browser panes look for it to hide their native page.
  return createPortal(
    <div className="ui-confirm-overlay" onClick={() => resolveConfirm(request.id, false)}>
      <div
        className={cardClass}
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={request.body ? bodyId : undefined}
        onClick={(event) => event.stopPropagation()}
      >
        <div className="ui-confirm__title" id={titleId}>
          {request.title}
        </div>
        {request.body ? (
          <div className="ui-confirm__body" id={bodyId}>
            {request.body}
          </div>
        ) : null}
        <div className="ui-confirm__actions">
          <button
            type="button"
            ref={cancelRef}
            className="ui-confirm__btn ui-confirm__btn--ghost"
            onClick={() => resolveConfirm(request.id, false)}
          >
            {request.cancelLabel ?? "Cancel"}
          </button>
          <button
            type="button"
            ref={confirmRef}
            className={confirmClass}
            onClick={() => resolveConfirm(request.id, true)}
          >
            {request.confirmLabel ?? "Confirm"}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}

export function UiFeedbackRoot() {
  const { toasts, confirms } = useUiFeedback();
  const newest = confirms.length > 0 ? confirms[confirms.length - 1] : null;
  return (
    <>
      <div className="ui-toast-region" role="status" aria-live="polite" aria-atomic="false">
        {toasts.map((toast) => (
          <Toast key={toast.id} toast={toast} />
        ))}
      </div>
      {newest ? <ConfirmCard key={newest.id} request={newest} /> : null}
    </>
  );
}
