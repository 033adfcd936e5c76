// What the page learns about its platform from the navigator's texts. The window is frameless everywhere
// but macOS, so every other platform (Linux included) draws the Windows caption buttons.

export interface NavigatorTexts {
  platform?: string;
  userAgent?: string;
}

export function isMacUserAgent(userAgent: string): boolean {
  return userAgent.includes("Mac") || userAgent.includes("Macintosh");
}

export function isMacPlatform(nav: NavigatorTexts): boolean {
  return (nav.platform ?? "").includes("Mac") || (nav.userAgent ?? "").includes("Macintosh");
}

export function isLinuxPlatform(nav: NavigatorTexts): boolean {
  return (nav.platform ?? "").includes("Linux") || (nav.userAgent ?? "").includes("Linux");
}

export interface PlatformMarks {
  classes: string[];
  titlebarTopInset: string;
}

// The root element's platform classes and the title-bar inset the style sheets key on.
export function platformMarks(nav: NavigatorTexts): PlatformMarks {
  if (isMacPlatform(nav)) return { classes: [], titlebarTopInset: "24px" };
  const classes = ["platform-windows"];
  if (isLinuxPlatform(nav)) classes.push("platform-linux");
  return { classes, titlebarTopInset: "0px" };
}
