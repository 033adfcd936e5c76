// A file change as a short line diff: name, badge, counts and the first lines, with the rest behind a toggle.

import { useState } from "react";
import { fileDiffTitle, previewFileDiffBlocks, type FileDiffPreview } from "../../lib/ai/tools/fileDiff";

const BADGES: Record<FileDiffPreview["mode"], string> = { created: "new", updated: "edited", deleted: "deleted", unchanged: "edited" };

export function DiffView({ diff, maxLines = 6, onOpen }: { diff: FileDiffPreview; maxLines?: number; onOpen?: (path: string) => void }) {
  const [open, setOpen] = useState(false);
  const preview = previewFileDiffBlocks(diff.blocks, open ? Number.MAX_SAFE_INTEGER : maxLines);
  const hidden = previewFileDiffBlocks(diff.blocks, maxLines).hiddenLines;
  return (
    <div className="ai-diff">
      <div className="ai-diff__head">
        {onOpen && diff.mode !== "deleted" ? (
          <button type="button" className="ai-diff__name ai-diff__open" title={`Open ${diff.path} in the editor`} onClick={() => onOpen(diff.path)}>
            {fileDiffTitle(diff.path)}
          </button>
        ) : (
          <span className="ai-diff__name" title={diff.path}>{fileDiffTitle(diff.path)}</span>
        )}
        <span className={`ai-diff__badge ai-diff__badge--${diff.mode}`}>{BADGES[diff.mode]}</span>
        <span className="ai-diff__add">+{diff.additions}</span>
        <span className="ai-diff__del">-{diff.deletions}</span>
      </div>
      <div className="ai-diff__body">
        {preview.blocks.map((block, i) =>
          block.type === "skip" ? (
            <div key={i} className="ai-diff__skip">{block.count} unchanged line{block.count === 1 ? "" : "s"}</div>
          ) : (
            block.lines.map((line, j) => (
              <div key={`${i}-${j}`} className={`ai-diff__line ai-diff__line--${line.kind}`}>
                <span className="ai-diff__num">{line.oldNumber ?? ""}</span>
                <span className="ai-diff__num">{line.newNumber ?? ""}</span>
                <span className="ai-diff__mark">{line.kind === "add" ? "+" : line.kind === "remove" ? "-" : " "}</span>
                <span className="ai-diff__text">{line.text}</span>
              </div>
            ))
          ),
        )}
      </div>
      {hidden > 0 && (
        <button type="button" className="ai-panel__toggle" onClick={() => setOpen(!open)}>
          {open ? "↑ collapse" : `↓ show ${hidden} more lines`}
        </button>
      )}
    </div>
  );
}
