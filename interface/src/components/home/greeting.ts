// The home screen's clock texts and greeting.

const ROTATING = [
  "Where are we connecting today?",
  "Ready when you are.",
  "What shall we explore?",
  "Pick a server and let's get to work.",
  "What are we building today?",
  "All systems standing by.",
  "What's on the agenda?",
  "Let's get something done.",
];

const DAY_MS = 86_400_000;

// January 1 is day 1.
export function dayOfYear(now: Date): number {
  const start = new Date(now.getFullYear() - 1, 11, 31);
  return Math.floor((now.getTime() - start.getTime()) / DAY_MS);
}

export function greeting(now: Date): string {
  const day = dayOfYear(now);
  if (day % 3 === 0) return ROTATING[day % 8];
  const hour = now.getHours();
  if (hour >= 5 && hour <= 11) return "Good morning.";
  if (hour >= 12 && hour <= 16) return "Good afternoon.";
  if (hour >= 17 && hour <= 20) return "Good evening.";
  return "Working late?";
}

export function clockTime(now: Date): string {
  return now.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", hour12: false });
}

// "Monday, March 3"
export function clockDate(now: Date): string {
  const weekday = now.toLocaleDateString("en-US", { weekday: "long" });
  const month = now.toLocaleDateString("en-US", { month: "long" });
  return `${weekday}, ${month} ${now.getDate()}`;
}
