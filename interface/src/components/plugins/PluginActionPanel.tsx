// The plugin panel layer: floating, draggable cards that lay out what plugins hand to `showPanel`.

import { memo, useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { useShallow } from "zustand/react/shallow";
import {
  clampPanelPosition,
  clampProgress,
  dismissKey,
  panelIcon,
  panelNamespace,
  panelPosition,
} from "../../lib/plugins/panelLayout";
import { BUS_PLUGIN_RESCAN, pluginEvents } from "../../lib/plugins/eventBus";
import { usePluginPanels } from "../../store/pluginPanelsStore";
import { selectDisabledIds, usePluginStore } from "../../store/usePluginStore";
import type {
  PluginActionBadgeTone,
  PluginActionPanelData,
  PluginActionPanelItem,
  PluginActionPanelTile,
  PluginDiffModal as DiffData,
} from "../../types/plugins";
import { PluginDiffModal } from "./PluginDiffModal";
import { PluginIcon } from "./PluginIcon";
import { isPanelsShortcut } from "./shortcutKeys";
import { useCopied } from "./useCopied";
import "./plugins.css";

const REFRESH_SPIN_MS = 1500;
const PANEL_COPIED_MS = 1500;
const TILE_COPIED_MS = 1200;

const toneOf = (tone: PluginActionBadgeTone | undefined) => tone ?? "info";

function useWindowSize() {
  const [size, setSize] = useState({ width: window.innerWidth, height: window.innerHeight });
  useEffect(() => {
    const onResize = () => setSize({ width: window.innerWidth, height: window.innerHeight });
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return size;
}

function ProgressBar({ value }: { value: number }) {
  return (
    <div className="plugin-progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={value}>
      <div className="plugin-progress__fill" style={{ width: `${value}%` }} />
    </div>
  );
}

function CopyButton({ label, text, className }: { label: string; text: string; className?: string }) {
  const [copied, copy] = useCopied(PANEL_COPIED_MS);
  return (
    <button
      type="button"
      className={`plugin-button ${className ?? ""}`}
      title={copied ? "Copied" : label}
      aria-label={copied ? "Copied" : label}
      onClick={(e) => {
        e.stopPropagation();
        copy(text);
      }}
    >
      <span className={`codicon codicon-${copied ? "check" : "copy"}`} aria-hidden="true" />
      <span>{copied ? "Copied" : label}</span>
    </button>
  );
}

function Tile({ tile, onOpenDiff }: { tile: PluginActionPanelTile; onOpenDiff: (modal: DiffData) => void }) {
  const [copied, copy] = useCopied(TILE_COPIED_MS);
  const progress = clampProgress(tile.progress);
  const modal = tile.modal;
  const copyOnly = !modal && tile.copy;
  const activate = () => {
    if (modal) onOpenDiff(modal);
    else if (tile.copy) copy(tile.copy.text);
  };
  const interactive = Boolean(modal || copyOnly);
  const label = modal
    ? `${tile.label} ${tile.value}. Click to view diff`
    : copyOnly
      ? `${tile.label} ${tile.value}. ${copied ? "Copied" : tile.copy!.label}`
      : `${tile.label} ${tile.value}`;
  return (
    <div
      className={`plugin-tile plugin-tile--${toneOf(tile.tone)}${tile.wide ? " plugin-tile--wide" : ""}${interactive ? " plugin-tile--action" : ""}`}
      data-tile-id={tile.id}
      role={interactive ? "button" : "group"}
      tabIndex={interactive ? 0 : undefined}
      aria-label={label}
      title={modal ? "Click to view side-by-side diff" : undefined}
      onClick={interactive ? activate : undefined}
      onKeyDown={(e) => {
        if (!interactive || (e.key !== "Enter" && e.key !== " ")) return;
        e.preventDefault();
        activate();
      }}
    >
      <div className="plugin-tile__top">
        <PluginIcon icon={panelIcon(tile.icon)} />
        <span className="plugin-tile__label">{tile.label}</span>
        {modal && tile.copy && <CopyButton label={tile.copy.label} text={tile.copy.text} className="plugin-tile__copy" />}
        {copyOnly && copied && (
          <span className="plugin-tile__copied">
            <span className="codicon codicon-check" aria-hidden="true" /> Copied
          </span>
        )}
      </div>
      <div className="plugin-tile__value">{tile.value}</div>
      {progress !== null && <ProgressBar value={progress} />}
      {tile.caption && <div className="plugin-tile__caption">{tile.caption}</div>}
    </div>
  );
}

const Row = memo(function Row({ item, onDismiss }: { item: PluginActionPanelItem; onDismiss: (id: string) => void }) {
  const progress = clampProgress(item.progress);
  return (
    <div className="plugin-row" data-row-id={item.id}>
      <div className="plugin-row__title">
        <span>{item.title}</span>
        {item.badge && <span className={`plugin-badge plugin-badge--${toneOf(item.badge.tone)}`}>{item.badge.text}</span>}
      </div>
      {item.subtitle && <div className="plugin-row__subtitle">{item.subtitle}</div>}
      {progress !== null && (
        <div className="plugin-row__progress">
          <ProgressBar value={progress} />
          <span className="plugin-row__percent">{progress}%</span>
        </div>
      )}
      {item.detail && <div className="plugin-row__detail">{item.detail}</div>}
      {(item.dismissible || item.copy) && (
        <div className="plugin-row__actions">
          {item.dismissible && (
            <button type="button" className="plugin-button" onClick={() => onDismiss(item.id)}>
              Mark OK
            </button>
          )}
          {item.copy && <CopyButton label={item.copy.label || "Copy"} text={item.copy.text} />}
        </div>
      )}
    </div>
  );
});

interface CardProps {
  panel: PluginActionPanelData;
  x: number;
  y: number;
  dismissed: ReadonlySet<string>;
  onOpenDiff: (modal: DiffData) => void;
}

function PanelCard({ panel, x, y, dismissed, onOpenDiff }: CardProps) {
  const ns = panelNamespace(panel.panelId);
  const { close, setPosition, dismiss } = usePluginPanels(
    useShallow((s) => ({ close: s.close, setPosition: s.setPosition, dismiss: s.dismiss })),
  );
  const [spinning, setSpinning] = useState(false);
  const spinTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const grab = useRef<{ dx: number; dy: number; pointerId: number } | null>(null);
  useEffect(() => () => {
    if (spinTimer.current) clearTimeout(spinTimer.current);
  }, []);

  const rows = (panel.items ?? []).filter((item) => !dismissed.has(dismissKey(panel.panelId, item.id)));
  const groups = panel.groups ?? [];
  const tiles = panel.tiles ?? [];
  const empty = groups.length === 0 && tiles.length === 0 && rows.length === 0;
  const onDismiss = useCallback((rowId: string) => dismiss(panel.panelId, rowId), [dismiss, panel.panelId]);

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if ((e.target as HTMLElement).closest("button")) return;
    grab.current = { dx: e.clientX - x, dy: e.clientY - y, pointerId: e.pointerId };
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const g = grab.current;
    if (!g || g.pointerId !== e.pointerId) return;
    const pos = clampPanelPosition(
      { x: e.clientX - g.dx, y: e.clientY - g.dy },
      { width: window.innerWidth, height: window.innerHeight },
    );
    setPosition(ns, pos);
  };
  const endDrag = () => {
    grab.current = null;
  };

  return (
    <section className="plugin-panel" style={{ left: x, top: y }} data-panel-ns={ns} aria-label={panel.title}>
      <div
        className="plugin-panel__header"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
      >
        {panel.icon !== undefined && <PluginIcon icon={panelIcon(panel.icon)} className="plugin-panel__icon" />}
        <div className="plugin-panel__titles">
          <div className="plugin-panel__title">{panel.title}</div>
          {panel.subtitle && <div className="plugin-panel__subtitle">{panel.subtitle}</div>}
        </div>
        <div className="plugin-panel__buttons">
          {panel.refreshable && (
            <button
              type="button"
              className="plugin-icon-button"
              title="Refresh"
              aria-label="Refresh"
              onClick={() => {
                pluginEvents.emit(BUS_PLUGIN_RESCAN);
                setSpinning(true);
                if (spinTimer.current) clearTimeout(spinTimer.current);
                spinTimer.current = setTimeout(() => setSpinning(false), REFRESH_SPIN_MS);
              }}
            >
              <span className={`codicon codicon-refresh${spinning ? " plugin-spin" : ""}`} aria-hidden="true" />
            </button>
          )}
          {panel.copy && <CopyButton label={panel.copy.label} text={panel.copy.text} />}
          <button type="button" className="plugin-icon-button" title="Close" aria-label="Close" onClick={() => close(ns)}>
            <span className="codicon codicon-close" aria-hidden="true" />
          </button>
        </div>
      </div>
      <div className="plugin-panel__body">
        {empty && <div className="plugin-panel__empty">{panel.emptyText}</div>}
        {groups.map((group, i) => (
          <div key={i} className="plugin-group">
            <div className="plugin-group__label">{group.label}</div>
            <div className="plugin-group__chips">
              {group.items.map((chip, j) => (
                <span key={j} className="plugin-chip">
                  {chip}
                </span>
              ))}
            </div>
          </div>
        ))}
        {tiles.length > 0 && (
          <div className="plugin-tiles">
            {tiles.map((tile, i) => (
              <Tile key={`${tile.id}-${i}`} tile={tile} onOpenDiff={onOpenDiff} />
            ))}
          </div>
        )}
        {rows.map((item, i) => (
          <Row key={`${item.id}-${i}`} item={item} onDismiss={onDismiss} />
        ))}
      </div>
    </section>
  );
}

export function PluginActionPanel() {
  const { panels, hidden, positions, dismissed, toggleHidden } = usePluginPanels(
    useShallow((s) => ({ panels: s.panels, hidden: s.hidden, positions: s.positions, dismissed: s.dismissed, toggleHidden: s.toggleHidden })),
  );
  const disabled = usePluginStore(useShallow(selectDisabledIds));
  const size = useWindowSize();
  const [diff, setDiff] = useState<DiffData | null>(null);
  const closeDiff = useCallback(() => setDiff(null), []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isPanelsShortcut(e)) return;
      e.preventDefault();
      e.stopPropagation();
      toggleHidden();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [toggleHidden]);

  const dismissedSet = new Set(dismissed);
  const visible = hidden ? [] : panels.filter((p) => !disabled.includes(panelNamespace(p.panelId)));
  return (
    <>
      {visible.length > 0 && (
        <div className="plugin-panel-layer">
          {visible.map((panel, index) => {
            const ns = panelNamespace(panel.panelId);
            const pos = panelPosition(positions[ns], index, size);
            return <PanelCard key={ns} panel={panel} x={pos.x} y={pos.y} dismissed={dismissedSet} onOpenDiff={setDiff} />;
          })}
        </div>
      )}
      {diff && <PluginDiffModal modal={diff} onClose={closeDiff} />}
    </>
  );
}
