// The plugins' sidebar widgets: note and to-do lists whose edits go back to the plugin as bus events.

import { useEffect, useRef, useState } from "react";
import { widgetAccent, widgetCount, widgetGlow, widgetHasTodos, widgetIcon } from "../../lib/plugins/panelLayout";
import { BUS_SIDEBAR_ADD, BUS_SIDEBAR_CHECK, BUS_SIDEBAR_DELETE, pluginEvents } from "../../lib/plugins/eventBus";
import { usePluginWidgets } from "../../store/pluginWidgetsStore";
import type { PluginSidebarWidgetData } from "../../types/plugins";
import { PluginIcon } from "./PluginIcon";
import "./plugins.css";

const LEAVE_MS = 200; // the slide-out before the delete is sent
const BUMP_MS = 300;

function Widget({ widget }: { widget: PluginSidebarWidgetData }) {
  const [leaving, setLeaving] = useState<ReadonlySet<string>>(new Set());
  const [draft, setDraft] = useState("");
  const [bump, setBump] = useState(false);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  const lastCount = useRef(widget.items.length);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  useEffect(() => {
    if (lastCount.current === widget.items.length) return;
    lastCount.current = widget.items.length;
    setBump(true);
    const t = setTimeout(() => setBump(false), BUMP_MS);
    timers.current.push(t);
  }, [widget.items.length]);

  const todos = widgetHasTodos(widget.items);
  const count = widgetCount(widget.items);
  const accent = widgetAccent(widget.accentColor);
  const remove = (itemId: string) => {
    setLeaving((s) => new Set([...s, itemId]));
    timers.current.push(setTimeout(() => pluginEvents.emit(BUS_SIDEBAR_DELETE, { pluginId: widget.pluginId, itemId }), LEAVE_MS));
  };

  return (
    <section className="plugin-widget" data-plugin-id={widget.pluginId} style={{ boxShadow: `0 0 18px ${widgetGlow(widget.accentColor)}` }}>
      <div className="plugin-widget__header">
        <span className="plugin-widget__badge" style={{ background: accent }}>
          <PluginIcon icon={widgetIcon(widget.icon)} />
        </span>
        <span className="plugin-widget__title">{widget.title}</span>
        {count !== null && (
          <span className={`plugin-widget__count${bump ? " is-bumping" : ""}`} aria-label={`${count} items`}>
            {count}
          </span>
        )}
      </div>
      {widget.items.length === 0 ? (
        <div className="plugin-widget__empty">{widget.emptyText ?? "Nothing here yet"}</div>
      ) : (
        <ul className="plugin-widget__items">
          {widget.items.map((item, i) => (
            <li
              key={`${item.id}-${i}`}
              className={`plugin-widget__item${item.done ? " is-done" : ""}${leaving.has(item.id) ? " is-leaving" : ""}`}
              data-item-id={item.id}
            >
              {todos && (
                <input
                  type="checkbox"
                  className="plugin-widget__check"
                  checked={item.done === true}
                  aria-label={item.text}
                  onChange={() => pluginEvents.emit(BUS_SIDEBAR_CHECK, { pluginId: widget.pluginId, itemId: item.id, done: !item.done })}
                />
              )}
              <div className="plugin-widget__text">
                <span className="plugin-widget__label">{item.text}</span>
                {item.meta && <span className="plugin-widget__meta">{item.meta}</span>}
              </div>
              <button type="button" className="plugin-icon-button plugin-widget__delete" aria-label={`Delete ${item.text}`} onClick={() => remove(item.id)}>
                <span className="codicon codicon-trash" aria-hidden="true" />
              </button>
            </li>
          ))}
        </ul>
      )}
      {widget.inputPlaceholder !== undefined && (
        <input
          className="plugin-widget__input"
          placeholder={widget.inputPlaceholder}
          value={draft}
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== "Enter") return;
            const text = draft.trim();
            if (!text) return;
            setDraft("");
            pluginEvents.emit(BUS_SIDEBAR_ADD, { pluginId: widget.pluginId, text });
          }}
        />
      )}
    </section>
  );
}

export function PluginSidebarWidgets() {
  const widgets = usePluginWidgets((s) => s.widgets);
  if (widgets.length === 0) return null;
  return (
    <div className="plugin-widgets">
      {widgets.map((w) => (
        <Widget key={w.pluginId} widget={w} />
      ))}
    </div>
  );
}
