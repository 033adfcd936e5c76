// Shown while the terminal's viewport is scrolled up from the end of its buffer.

export function ScrollToBottomButton({ onClick }: { onClick(): void }) {
  return (
    <button type="button" className="terminal-scroll-to-bottom" aria-label="Scroll to bottom" onClick={onClick}>
      scroll to bottom
    </button>
  );
}
