// The terminal bell: a short 440 Hz tone. Any failure (no audio, a refused context) leaves it silent.

const BELL_SECONDS = 0.15;

export function ringBell(): void {
  try {
    const audio = new AudioContext();
    const oscillator = audio.createOscillator();
    const gain = audio.createGain();
    oscillator.frequency.value = 440;
    gain.gain.setValueAtTime(0.3, audio.currentTime);
    gain.gain.exponentialRampToValueAtTime(0.001, audio.currentTime + BELL_SECONDS);
    oscillator.connect(gain);
    gain.connect(audio.destination);
    oscillator.onended = () => void audio.close().catch(() => {});
    oscillator.start();
    oscillator.stop(audio.currentTime + BELL_SECONDS);
  } catch {
    // no tone
  }
}
