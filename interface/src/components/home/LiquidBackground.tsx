// The home screen's soft background: a few blurred elliptic orbs drawn once on a small canvas (at most 480
// pixels on its longest side, stretched by the style), again only when the canvas changes size.

import { useEffect, useRef } from "react";

interface Orb {
  bx: number; by: number; r: number; ax: number; ay: number; px: number; py: number;
  sx: number; sy: number; h: number; s: number; l: number; a: number; yr: number;
}

// prettier-ignore
const ORBS: Orb[] = [
  { bx: 0.18, by: 0.22, r: 0.52, ax: 0.09, ay: 0.07, px: 0.0, py: 1.4, sx: 0.00038, sy: 0.00031, h: 188, s: 65, l: 44, a: 0.18, yr: 0.68 },
  { bx: 0.72, by: 0.55, r: 0.44, ax: 0.08, ay: 0.09, px: 2.1, py: 0.6, sx: 0.00026, sy: 0.00041, h: 192, s: 60, l: 40, a: 0.14, yr: 0.75 },
  { bx: 0.48, by: 0.42, r: 0.68, ax: 0.05, ay: 0.05, px: 1.0, py: 2.5, sx: 0.00019, sy: 0.00023, h: 182, s: 55, l: 36, a: 0.10, yr: 0.60 },
  { bx: 0.78, by: 0.14, r: 0.20, ax: 0.06, ay: 0.08, px: 3.3, py: 1.9, sx: 0.00055, sy: 0.00047, h: 196, s: 75, l: 50, a: 0.20, yr: 0.90 },
  { bx: 0.10, by: 0.80, r: 0.36, ax: 0.07, ay: 0.06, px: 4.2, py: 0.2, sx: 0.00033, sy: 0.00028, h: 178, s: 52, l: 38, a: 0.13, yr: 0.70 },
  { bx: 0.50, by: 0.88, r: 0.40, ax: 0.10, ay: 0.04, px: 0.8, py: 3.1, sx: 0.00022, sy: 0.00030, h: 185, s: 58, l: 36, a: 0.12, yr: 0.55 },
];

const MAX_BACKING_PX = 480;

export function backingSize(width: number, height: number): { width: number; height: number; blur: number } {
  const scale = Math.min(1, MAX_BACKING_PX / Math.max(width, height, 1));
  const w = Math.max(1, Math.round(width * scale));
  const h = Math.max(1, Math.round(height * scale));
  return { width: w, height: h, blur: Math.max(2, Math.round(w * 0.04)) };
}

const hsla = (h: number, s: number, l: number, a: number) => `hsla(${h}, ${s}%, ${l}%, ${a})`;

function draw(canvas: HTMLCanvasElement, t: number): void {
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  const W = canvas.width;
  const H = canvas.height;
  ctx.clearRect(0, 0, W, H);
  ctx.filter = `blur(${backingSize(W, H).blur}px)`;
  for (const o of ORBS) {
    const cx = (o.bx + Math.sin(t * o.sx + o.px) * o.ax) * W;
    const cy = (o.by + Math.sin(t * o.sy + o.py) * o.ay) * H;
    const rx = o.r * Math.min(W, H);
    const ry = rx * o.yr;
    const pulse = 1 + Math.sin(t * o.sx * 0.7 + o.px * 1.3) * 0.08;
    const gradient = ctx.createRadialGradient(cx, cy, 0, cx, cy, rx * pulse);
    gradient.addColorStop(0, hsla(o.h, o.s, o.l, o.a));
    gradient.addColorStop(0.35, hsla(o.h, o.s, o.l - 4, o.a * 0.55));
    gradient.addColorStop(0.7, hsla(o.h, o.s - 10, o.l - 8, o.a * 0.18));
    gradient.addColorStop(1, hsla(o.h, o.s, o.l, 0));
    ctx.save();
    ctx.translate(cx, cy);
    ctx.scale(1, ry / rx);
    ctx.translate(-cx, -cy);
    ctx.fillStyle = gradient;
    ctx.fillRect(0, (cy * (1 - rx / ry)), W, H * (rx / ry));
    ctx.restore();
  }
}

export function LiquidBackground() {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const canvas = ref.current;
    if (!canvas) return;
    const t = Math.random() * 1000;
    const measure = () => {
      const rect = canvas.getBoundingClientRect();
      const size = backingSize(rect.width, rect.height);
      canvas.width = size.width;
      canvas.height = size.height;
      draw(canvas, t);
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(canvas);
    return () => observer.disconnect();
  }, []);
  return <canvas ref={ref} className="os-desktop__liquid-canvas" aria-hidden="true" />;
}
