// The list area: drop banner, transfers, the upload and loading lines, the error, "Empty folder" and the rows.

import { useEffect, useRef, useState, type DragEvent, type ReactNode } from "react";
import { transferPercent } from "../../lib/sftp/paths";
import { visibleRange, type TreeLine } from "../../lib/sftp/rows";
import type { TransferView } from "../../types/sftp";
import { carriesFiles } from "./dropFiles";

export interface SftpListProps {
  dropActive: boolean;
  transfers: ReadonlyMap<string, TransferView>;
  uploading: boolean;
  loading: boolean;
  error: string | null;
  empty: boolean;
  lines: TreeLine[];
  renderLine(line: TreeLine): ReactNode;
  onAreaMenu(x: number, y: number): void;
  onDragFiles(active: boolean): void;
  onDropFiles(e: DragEvent): void;
}

// Rows are 24 pixels high (sftp.css); only those near the viewport are drawn, so a folder of many thousand
// entries paints as fast as a small one.
const ROW_HEIGHT = 24;

function useViewport() {
  const listRef = useRef<HTMLDivElement>(null);
  const rowsRef = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 800 });
  useEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const measure = () => {
      const rowsTop = rowsRef.current?.offsetTop ?? 0;
      setView((v) => {
        const next = { top: list.scrollTop - rowsTop, height: list.clientHeight || 800 };
        return v.top === next.top && v.height === next.height ? v : next;
      });
    };
    measure();
    list.addEventListener("scroll", measure, { passive: true });
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(list);
    return () => {
      list.removeEventListener("scroll", measure);
      observer?.disconnect();
    };
  }, []);
  return { listRef, rowsRef, view };
}

export function SftpList(p: SftpListProps) {
  const showRows = !(p.error && !p.loading);
  const { listRef, rowsRef, view } = useViewport();
  const { first, last } = visibleRange(p.lines.length, ROW_HEIGHT, view.top, view.height);
  return (
    <div
      ref={listRef}
      className={`sftp-list${p.dropActive ? " is-drop-active" : ""}`}
      role="tree"
      aria-label="Files"
      onContextMenu={(e) => {
        e.preventDefault();
        p.onAreaMenu(e.clientX, e.clientY);
      }}
      onDragEnter={(e) => {
        if (!carriesFiles(e.dataTransfer)) return;
        e.preventDefault();
        p.onDragFiles(true);
      }}
      onDragOver={(e) => {
        if (!carriesFiles(e.dataTransfer)) return;
        e.preventDefault();
        e.dataTransfer.dropEffect = "copy";
        if (!p.dropActive) p.onDragFiles(true);
      }}
      onDragLeave={(e) => {
        const next = e.relatedTarget as Node | null;
        if (next && e.currentTarget.contains(next)) return;
        p.onDragFiles(false);
      }}
      onDrop={(e) => {
        if (!carriesFiles(e.dataTransfer)) return;
        p.onDropFiles(e);
      }}
    >
      {p.dropActive && <div className="sftp-drop-banner">Drop files or folders to upload</div>}
      <div className="sftp-transfers" role="status" aria-live="polite">
        {[...p.transfers].map(([id, t]) => {
          const percent = transferPercent(t.transferred, t.total);
          return (
            <div key={id} className="sftp-transfer" data-transfer-id={id}>
              <span className="sftp-transfer__name" title={t.name}>
                {t.name}
              </span>
              <span className="sftp-transfer__percent">{percent}%</span>
              <div className="sftp-transfer__bar" role="progressbar" aria-label={t.name} aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100}>
                <div className="sftp-transfer__fill" style={{ width: `${percent}%` }} />
              </div>
            </div>
          );
        })}
        {p.uploading && p.transfers.size === 0 && !p.loading && <div className="sftp-line">Uploading…</div>}
      </div>
      {p.loading && <div className="sftp-line">Loading…</div>}
      {p.error && !p.loading && (
        <div className="sftp-error" role="alert">
          {p.error}
        </div>
      )}
      {showRows && p.empty && !p.loading && (
        <div className="sftp-empty">
          <i className="codicon codicon-folder-opened" aria-hidden />
          <span>Empty folder</span>
        </div>
      )}
      {showRows && (
        <div ref={rowsRef} className="sftp-rows" style={{ height: p.lines.length * ROW_HEIGHT, paddingTop: first * ROW_HEIGHT }}>
          {p.lines.slice(first, last).map(p.renderLine)}
        </div>
      )}
    </div>
  );
}
