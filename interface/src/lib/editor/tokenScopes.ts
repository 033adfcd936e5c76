// Grammar scopes -> the token names the editor's dark theme colours. The grammars name a token by a stack of
// scopes, most specific last; the theme knows a few broad names, so the most specific scope with a known
// prefix decides.

const SCOPE_TOKENS: ReadonlyArray<[string, string]> = [
  ["comment", "comment"],
  ["string.regexp", "regexp"],
  ["string", "string"],
  ["constant.numeric", "number"],
  ["constant.language", "keyword"],
  ["constant.character.escape", "string.escape"],
  ["keyword.operator", "delimiter"],
  ["keyword", "keyword"],
  ["storage", "keyword"],
  ["entity.name.type", "type"],
  ["entity.name.class", "type"],
  ["entity.other.inherited-class", "type"],
  ["support.type", "type"],
  ["support.class", "type"],
  ["entity.name.tag", "tag"],
  ["entity.other.attribute-name", "attribute.name"],
  ["entity.name.function", "identifier"],
  ["support.function", "identifier"],
  ["variable.parameter", "variable.parameter"],
  ["variable", "variable"],
  ["punctuation", "delimiter"],
  ["meta.brace", "delimiter"],
];

const startsScope = (scope: string, prefix: string) => scope === prefix || scope.startsWith(`${prefix}.`);

export function themeTokenForScopes(scopes: readonly string[]): string {
  for (let i = scopes.length - 1; i >= 0; i--) {
    const hit = SCOPE_TOKENS.find(([prefix]) => startsScope(scopes[i], prefix));
    if (hit) return hit[1];
  }
  return "";
}
