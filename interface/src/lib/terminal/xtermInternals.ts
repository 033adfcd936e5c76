// xterm's render service, reached through its internals for the few changes to its drawing that its public API
// has no place for; null when the terminal has none (another version of xterm, or a stand-in).
export function xtermRenderService(terminal: object): Record<string, unknown> | null {
  const service = (terminal as { _core?: { _renderService?: unknown } })._core?._renderService;
  return typeof service === "object" && service !== null ? (service as Record<string, unknown>) : null;
}
