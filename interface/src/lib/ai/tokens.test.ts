import { Tiktoken } from "js-tiktoken/lite";
import cl100k_base from "js-tiktoken/ranks/cl100k_base";
import { describe, expect, it } from "vitest";
import { estimateTokenCount, warmupTokenEncoderInSlices } from "./tokens";

describe("the encoder built in slices", () => {
  it("estimates by characters while it builds, then counts exactly as an encoder built at once", async () => {
    const pending: ((timeLeft: () => number) => void)[] = [];
    const built = warmupTokenEncoderInSlices((work) => void pending.push(work));
    let slices = 0;
    let during = -1;
    while (pending.length) {
      pending.shift()!(() => 0);
      slices++;
      if (slices === 3) during = estimateTokenCount("hello world");
    }
    await built;
    expect(slices).toBeGreaterThan(100);
    expect(during).toBe(3); // the character estimate, ceil(11 / 4)
    const reference = new Tiktoken(cl100k_base);
    const samples = ["hello world", "const x = await fetch(`/api/${id}`);\n\treturn x?.json();", "Grüße, 世界! 🚀 naïve café", "  spaced\n\n\nlines  "];
    for (const text of samples) expect(estimateTokenCount(text), text).toBe(reference.encode(text.trim()).length);
  }, 120000);
});
