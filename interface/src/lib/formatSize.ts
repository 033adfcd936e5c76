const KIB = 1024;
const MIB = KIB * 1024;
const GIB = MIB * 1024;

// A byte count for people: "512 B", "1.5 KB", "2.0 MB", "1.25 GB" (steps of 1024).
export function formatSize(n: number): string {
  if (n < KIB) return `${n} B`;
  if (n < MIB) return `${(n / KIB).toFixed(1)} KB`;
  if (n < GIB) return `${(n / MIB).toFixed(1)} MB`;
  return `${(n / GIB).toFixed(2)} GB`;
}
