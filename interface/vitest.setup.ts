// Node 18 has no global Web Crypto (the page always does); newer Nodes bring their own.
import { webcrypto } from "node:crypto";

if (!globalThis.crypto) Object.defineProperty(globalThis, "crypto", { value: webcrypto, configurable: true });
