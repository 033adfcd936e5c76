// The plugin event bus: named events that parts of the interface emit and plugins listen to. Handlers run in
// registration order; a rejected promise is logged, a handler that throws at once throws into the emitter.

type Handler = (...payload: unknown[]) => unknown;

const handlers = new Map<string, Handler[]>();

export const pluginEvents = {
  on(event: string, handler: Handler): () => void {
    handlers.set(event, [...(handlers.get(event) ?? []), handler]);
    return () => {
      const rest = (handlers.get(event) ?? []).filter((h) => h !== handler);
      if (rest.length) handlers.set(event, rest);
      else handlers.delete(event);
    };
  },
  emit(event: string, ...payload: unknown[]): void {
    for (const handler of handlers.get(event) ?? []) {
      const result = handler(...payload);
      if (result && typeof (result as Promise<unknown>).then === "function") {
        (result as Promise<unknown>).catch((error) => console.error(`[plugin event ${event}]`, error));
      }
    }
  },
};
