// The side-by-side view of a diff tile: the rows only one side has, and on request the shared ones.

import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { diffFileName, shortDiffPath } from "../../lib/plugins/panelLayout";
import type { PluginDiffModal as DiffData } from "../../types/plugins";

export function PluginDiffModal({ modal, onClose }: { modal: DiffData; onClose: () => void }) {
  const [showShared, setShowShared] = useState(false);
  const cardRef = useRef<HTMLDivElement>(null);
  const onlyLeft = modal.rows.filter((r) => r.kind === "only-left");
  const onlyRight = modal.rows.filter((r) => r.kind === "only-right");
  const shared = modal.rows.filter((r) => r.kind === "shared");

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onClose]);

  const head = (path: string, unique: number) => (
    <div className="plugin-diff__head" title={path}>
      <span className="plugin-diff__path">{shortDiffPath(path)}</span>
      <span className="plugin-diff__unique">{unique} unique</span>
    </div>
  );
  const inSync = onlyLeft.length === 0 && onlyRight.length === 0;

  return createPortal(
    <div
      className="plugin-diff-overlay"
      onMouseDown={(e) => {
        if (!cardRef.current?.contains(e.target as Node)) onClose();
      }}
    >
      <div className="plugin-diff" role="dialog" aria-modal="true" aria-label="Diff" ref={cardRef}>
        <div className="plugin-diff__header">
          <span className="plugin-diff__title">Diff</span>
          <span className="plugin-diff__files">
            {diffFileName(modal.titleLeft)} vs {diffFileName(modal.titleRight)}
          </span>
          <button type="button" className="plugin-diff__toggle" onClick={() => setShowShared((v) => !v)}>
            {shared.length} shared {showShared ? "(hide)" : "(show)"}
          </button>
          <button type="button" className="plugin-diff__close codicon codicon-close" title="Close" aria-label="Close diff" onClick={onClose} />
        </div>
        <div className="plugin-diff__columns">
          {head(modal.titleLeft, onlyLeft.length)}
          {head(modal.titleRight, onlyRight.length)}
        </div>
        <div className="plugin-diff__body">
          {inSync && !showShared ? (
            <div className="plugin-diff__sync">
              Files are in sync - {shared.length} matching rules.
              {shared.length > 0 && (
                <button type="button" className="plugin-diff__show" onClick={() => setShowShared(true)}>
                  Show them
                </button>
              )}
            </div>
          ) : (
            <>
              <div className="plugin-diff__columns">
                <div className="plugin-diff__col plugin-diff__col--left">
                  {onlyLeft.map((r, i) => (
                    <div key={i} className="plugin-diff__cell plugin-diff__cell--left">
                      {r.left ?? ""}
                    </div>
                  ))}
                </div>
                <div className="plugin-diff__col plugin-diff__col--right">
                  {onlyRight.map((r, i) => (
                    <div key={i} className="plugin-diff__cell plugin-diff__cell--right">
                      {r.right ?? ""}
                    </div>
                  ))}
                </div>
              </div>
              {showShared &&
                shared.map((r, i) => (
                  <div key={i} className="plugin-diff__columns plugin-diff__shared">
                    <div className="plugin-diff__cell">{r.left ?? ""}</div>
                    <div className="plugin-diff__cell">{r.right ?? ""}</div>
                  </div>
                ))}
            </>
          )}
        </div>
      </div>
    </div>,
    document.body,
  );
}
