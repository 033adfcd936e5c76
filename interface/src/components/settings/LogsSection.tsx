// The "logs" tab: the last lines of the program's log with level filters and a search.

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { filterLogLines, LOG_FILTERS, logLevel, type LogFilter } from "../../lib/settings/logs";
import { gateway } from "../../platform/gateway";
import { SectionLabel, TextInput } from "./SectionLabel";

const LOG_LINE_COUNT = 800;
const STICK_TO_BOTTOM_PX = 40;

export function LogsSection() {
  const [loading, setLoading] = useState(true);
  const [path, setPath] = useState<string | null>(null);
  const [lines, setLines] = useState<string[]>([]);
  const [filter, setFilter] = useState<LogFilter>("all");
  const [search, setSearch] = useState("");
  const output = useRef<HTMLDivElement>(null);
  const nearBottom = useRef(true);
  const live = useRef(true);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const api = gateway().util;
      const [logPath, logLines] = await Promise.all([api.getLogPath(), api.getLogs(LOG_LINE_COUNT)]);
      if (!live.current) return;
      setPath(logPath);
      setLines(Array.isArray(logLines) ? logLines : []);
    } catch {
      if (live.current) setLines([]);
    } finally {
      if (live.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    live.current = true;
    void load();
    return () => {
      live.current = false;
    };
  }, [load]);

  const shown = filterLogLines(lines, filter, search);
  useLayoutEffect(() => {
    const el = output.current;
    if (el && nearBottom.current) el.scrollTop = el.scrollHeight;
  }, [lines]);

  return (
    <section className="settings-v2__section">
      <div className="settings-v2__header-row">
        <SectionLabel>Logs</SectionLabel>
        <button type="button" className="btn btn-ghost btn-sm" onClick={() => void load()}>
          <i className="codicon codicon-refresh" aria-hidden="true" />
          Refresh
        </button>
      </div>
      <div className="settings-v2__inline">
        <div className="settings-v2__filters" role="group" aria-label="Log level">
          {LOG_FILTERS.map((f) => (
            <button
              key={f}
              type="button"
              className={`settings-v2__filter${filter === f ? " is-active" : ""}`}
              aria-pressed={filter === f}
              onClick={() => setFilter(f)}
            >
              {f}
            </button>
          ))}
        </div>
        <TextInput label="Search logs" placeholder="Search logs..." value={search} onChange={setSearch} />
      </div>
      {path && (
        <div className="settings-v2__log-path" title={path}>
          {path}
        </div>
      )}
      <div
        ref={output}
        className="settings-v2__log-output"
        aria-label="Log output"
        onScroll={(e) => {
          const el = e.currentTarget;
          nearBottom.current = el.scrollHeight - el.scrollTop - el.clientHeight <= STICK_TO_BOTTOM_PX;
        }}
      >
        {loading ? (
          <div className="settings-v2__muted">Loading...</div>
        ) : shown.length === 0 ? (
          <div className="settings-v2__muted">{`No log entries${search.trim() ? " matching filter" : ""}.`}</div>
        ) : (
          shown.map((line, i) => (
            <div key={i} className={`settings-v2__log-line settings-v2__log-line--${logLevel(line) ?? "none"}`}>
              {line}
            </div>
          ))
        )}
      </div>
    </section>
  );
}
