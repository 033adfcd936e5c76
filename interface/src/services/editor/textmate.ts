// Grammar colouring for the JavaScript and TypeScript family: the grammars of the grammar package, run by the
// TextMate engine on the Oniguruma regular-expression engine (WebAssembly, served with the page). Each
// grammar must tokenise a probe line before its tokens provider replaces the editor's own colouring, so a
// grammar the engine cannot run leaves the built-in colouring in place.

import type * as Monaco from "monaco-editor";
import { createOnigScanner, createOnigString, loadWASM } from "vscode-oniguruma";
import onigWasmUrl from "vscode-oniguruma/release/onig.wasm?url";
import { INITIAL, parseRawGrammar, Registry, type IGrammar, type StateStack } from "vscode-textmate";
import { themeTokenForScopes } from "../../lib/editor/tokenScopes";

// Lines longer than this are left uncoloured: the engine's time on them grows with the line, and a minified
// file is one line.
const MAX_LINE = 20_000;
// Milliseconds the engine may spend on one line before it stops and the rest of the line stays plain.
const LINE_TIME_LIMIT_MS = 100;

const GRAMMARS: Record<string, () => Promise<string>> = {
  "source.js": () => import("tm-grammars/grammars/javascript.json?raw").then((m) => m.default),
  "source.js.jsx": () => import("tm-grammars/grammars/jsx.json?raw").then((m) => m.default),
  "source.ts": () => import("tm-grammars/grammars/typescript.json?raw").then((m) => m.default),
  "source.tsx": () => import("tm-grammars/grammars/tsx.json?raw").then((m) => m.default),
};

// In the order they are wired.
export const GRAMMAR_LANGUAGES: ReadonlyArray<[string, string]> = [
  ["javascript", "source.js"],
  ["javascriptreact", "source.js.jsx"],
  ["typescript", "source.ts"],
  ["typescriptreact", "source.tsx"],
];

const PROBE_LINE = "export const probe: number = 1; // probe";

class GrammarState implements Monaco.languages.IState {
  constructor(readonly stack: StateStack) {}
  clone(): GrammarState {
    return new GrammarState(this.stack.clone());
  }
  equals(other: Monaco.languages.IState): boolean {
    return other instanceof GrammarState && other.stack.equals(this.stack);
  }
}

function tokensProvider(grammar: IGrammar): Monaco.languages.TokensProvider {
  return {
    getInitialState: () => new GrammarState(INITIAL),
    tokenize(line, state) {
      const previous = state as GrammarState;
      if (line.length > MAX_LINE) return { tokens: [{ startIndex: 0, scopes: "" }], endState: previous };
      const result = grammar.tokenizeLine(line, previous.stack, LINE_TIME_LIMIT_MS);
      return {
        tokens: result.tokens.map((t) => ({ startIndex: t.startIndex, scopes: themeTokenForScopes(t.scopes) })),
        endState: new GrammarState(result.ruleStack),
      };
    },
  };
}

// Whether the grammar runs: the probe line must split into several tokens with scopes of their own.
function probeWorks(grammar: IGrammar, scope: string): boolean {
  const { tokens } = grammar.tokenizeLine(PROBE_LINE, INITIAL, LINE_TIME_LIMIT_MS);
  return tokens.length > 1 && tokens.some((t) => t.scopes.some((s) => s !== scope));
}

async function loadOniguruma(): Promise<void> {
  const response = await fetch(onigWasmUrl);
  await loadWASM(await response.arrayBuffer());
}

// Wires every grammar that passes its probe; answers the languages wired. Never throws.
export async function installGrammars(monaco: typeof Monaco): Promise<string[]> {
  let registry: Registry;
  try {
    const onigLib = loadOniguruma().then(() => ({ createOnigScanner, createOnigString }));
    await onigLib;
    registry = new Registry({
      onigLib,
      async loadGrammar(scope) {
        const load = GRAMMARS[scope];
        if (!load) throw new Error(`Missing grammar for scope ${scope}`);
        return parseRawGrammar(await load(), `${scope}.json`);
      },
    });
  } catch {
    return [];
  }
  const wired: string[] = [];
  for (const [language, scope] of GRAMMAR_LANGUAGES) {
    try {
      const grammar = await registry.loadGrammar(scope);
      if (!grammar || !probeWorks(grammar, scope)) continue;
      monaco.languages.setTokensProvider(language, tokensProvider(grammar));
      wired.push(language);
    } catch {
      // this language keeps the editor's own colouring
    }
  }
  return wired;
}
