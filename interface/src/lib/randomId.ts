interface RandomSource {
  randomUUID?: () => string;
}

// A random UUID from the platform's cryptographic source; where there is none, a time-based id that is
// unique enough for page-local keys.
export function randomId(source: RandomSource | undefined = globalThis.crypto): string {
  if (source && typeof source.randomUUID === "function") return source.randomUUID();
  return `trell-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;
}
