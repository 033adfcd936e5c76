// Short synthesized tones for chat messages and invitations. One audio context, made on first use; storage
// and audio failures are ignored (sound then counts as on, or simply does not play).

export const COLLAB_SOUND_KEY = "tesmoro.v2.collabSoundEnabled";

let context: AudioContext | null = null;

export function collabSoundEnabled(): boolean {
  try {
    return window.localStorage.getItem(COLLAB_SOUND_KEY) !== "0";
  } catch {
    return true;
  }
}

export function setCollabSoundEnabled(enabled: boolean): void {
  try {
    window.localStorage.setItem(COLLAB_SOUND_KEY, enabled ? "1" : "0");
  } catch {
    // not stored: the flag holds for this page only
  }
}

function audio(): AudioContext | null {
  try {
    const Ctor = window.AudioContext ?? (window as unknown as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;
    if (!Ctor) return null;
    context ??= new Ctor();
    if (context.state === "suspended") void context.resume().catch(() => {});
    return context;
  } catch {
    return null;
  }
}

function tone(ctx: AudioContext, hz: number, startS: number, lengthS: number): void {
  const osc = ctx.createOscillator();
  const gain = ctx.createGain();
  osc.type = "sine";
  osc.frequency.value = hz;
  const t0 = ctx.currentTime + startS;
  gain.gain.setValueAtTime(0.0001, t0);
  gain.gain.exponentialRampToValueAtTime(0.12, t0 + 0.012);
  gain.gain.exponentialRampToValueAtTime(0.0001, t0 + lengthS);
  osc.connect(gain).connect(ctx.destination);
  osc.start(t0);
  osc.stop(t0 + lengthS + 0.02);
}

function play(tones: [hz: number, startS: number, lengthS: number][]): void {
  if (!collabSoundEnabled()) return;
  const ctx = audio();
  if (!ctx) return;
  try {
    for (const [hz, start, length] of tones) tone(ctx, hz, start, length);
  } catch {
    // audio unavailable
  }
}

export const playChatSound = () => play([[660, 0, 0.09]]);
export const playInviteSound = () => play([[587, 0, 0.11], [880, 0.11, 0.14]]);
