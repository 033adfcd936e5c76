// The record every agent tool is built as, and the rendering of its input schema into the definition a
// provider request carries.

import { z } from "zod";

export type ValidationResult = { result: true } | { result: false; message: string; errorCode?: number };
export type PermissionAction = "allow" | "ask" | "deny" | "default";
export interface ToolPermissionResult {
  action: PermissionAction;
  reason: string;
  updatedInput?: Record<string, unknown>;
}
export interface PermissionContext {
  conversationId?: string;
  workingDirectory?: string;
  toolInput: Record<string, unknown>;
  toolName: string;
}

export type ParamType = "string" | "number" | "boolean" | "array" | "object";
/** The schema of an array's elements or an object's members, rendered from the zod schema. */
export interface RenderedSchema {
  type: ParamType;
  enum?: string[];
  items?: RenderedSchema;
  properties?: Record<string, RenderedSchema & { description?: string }>;
  required?: string[];
}
export interface CanonicalToolParam extends RenderedSchema {
  description: string;
}
export interface LegacyToolDef {
  name: string;
  description: string;
  parameters: Record<string, CanonicalToolParam>;
  required: string[];
  idempotent: boolean;
  mutative: boolean;
}

export type ObjectSchema = z.ZodObject<z.ZodRawShape>;

export interface ToolContract {
  name: string;
  aliases: string[];
  inputSchema: ObjectSchema;
  outputSchema?: z.ZodType;
  description: string;
  idempotent: boolean;
  mutative: boolean;
  searchHint?: string;
  maxResultSizeChars: number;
  shouldDefer: boolean;
  prompt: string;
  validateInput(input: Record<string, unknown>): ValidationResult | Promise<ValidationResult>;
  checkPermissions(input: Record<string, unknown>, context: PermissionContext): ToolPermissionResult | Promise<ToolPermissionResult>;
  isReadOnly(input: Record<string, unknown>): boolean;
  isConcurrencySafe(input: Record<string, unknown>): boolean;
  isDestructive(input: Record<string, unknown>): boolean;
  isEnabled: boolean;
  toLegacyDef(): LegacyToolDef;
  toAliasDefs(): LegacyToolDef[];
}

export interface ToolOptions {
  name: string;
  description: string;
  inputSchema: ObjectSchema;
  aliases?: string[];
  outputSchema?: z.ZodType;
  idempotent?: boolean;
  mutative?: boolean;
  searchHint?: string;
  maxResultSizeChars?: number;
  shouldDefer?: boolean;
  prompt?: string;
  validateInput?: ToolContract["validateInput"];
  checkPermissions?: ToolContract["checkPermissions"];
  isReadOnly?: ToolContract["isReadOnly"];
  isConcurrencySafe?: ToolContract["isConcurrencySafe"];
  isDestructive?: ToolContract["isDestructive"];
  isEnabled?: boolean;
}

type Def = { type: string; innerType?: z.ZodType; element?: z.ZodType; shape?: z.ZodRawShape; entries?: Record<string, string> };
function defOf(schema: z.ZodType): Def {
  return (schema as unknown as { _zod: { def: Def } })._zod.def;
}

function unwrapOptional(schema: z.ZodType): { inner: z.ZodType; optional: boolean } {
  let inner = schema;
  let optional = false;
  for (;;) {
    const def = defOf(inner);
    if ((def.type === "optional" || def.type === "default" || def.type === "nullable") && def.innerType) {
      optional ||= def.type !== "nullable";
      inner = def.innerType;
    } else {
      return { inner, optional };
    }
  }
}

function objectShape(schema: z.ZodType): z.ZodRawShape {
  return (defOf(schema).shape ?? {}) as z.ZodRawShape;
}

/** Renders a schema so that what a model sends by it is what the schema accepts: arrays carry their element
 *  schema, objects and records are "object". */
export function renderSchema(schema: z.ZodType): RenderedSchema {
  const { inner } = unwrapOptional(schema);
  const def = defOf(inner);
  switch (def.type) {
    case "number":
    case "int":
      return { type: "number" };
    case "boolean":
      return { type: "boolean" };
    case "array":
      return { type: "array", items: def.element ? renderSchema(def.element) : { type: "string" } };
    case "object": {
      const { properties, required } = renderShape(objectShape(inner));
      return { type: "object", properties, required };
    }
    case "record":
      return { type: "object" };
    case "enum":
      return { type: "string", enum: Object.values(def.entries ?? {}).map(String) };
    default:
      return { type: "string" };
  }
}

function descriptionOf(schema: z.ZodType): string {
  return schema.description ?? unwrapOptional(schema).inner.description ?? "";
}

function renderShape(shape: z.ZodRawShape): { properties: Record<string, CanonicalToolParam>; required: string[] } {
  const properties: Record<string, CanonicalToolParam> = {};
  const required: string[] = [];
  for (const [key, field] of Object.entries(shape)) {
    const schema = field as z.ZodType;
    if (!unwrapOptional(schema).optional) required.push(key);
    properties[key] = { ...renderSchema(schema), description: descriptionOf(schema) };
  }
  return { properties, required };
}

export function aliasDescription(alias: string, name: string): string {
  return `Runtime-compatible ${alias} tool. Maps to Tesmoro ${name}.`;
}

export function buildTool(options: ToolOptions): ToolContract {
  const mutative = options.mutative ?? false;
  const isReadOnly = options.isReadOnly ?? (() => !mutative);
  const tool: ToolContract = {
    name: options.name,
    aliases: options.aliases ?? [],
    inputSchema: options.inputSchema,
    outputSchema: options.outputSchema,
    description: options.description,
    idempotent: options.idempotent ?? false,
    mutative,
    searchHint: options.searchHint,
    maxResultSizeChars: options.maxResultSizeChars ?? 30000,
    shouldDefer: options.shouldDefer ?? false,
    prompt: options.prompt ?? options.description,
    validateInput: options.validateInput ?? (() => ({ result: true })),
    checkPermissions: options.checkPermissions ?? (() => ({ action: "default", reason: "No tool-specific permission check." })),
    isReadOnly,
    isConcurrencySafe: options.isConcurrencySafe ?? ((input) => isReadOnly(input)),
    isDestructive: options.isDestructive ?? (() => false),
    isEnabled: options.isEnabled ?? true,
    toLegacyDef() {
      const { properties, required } = renderShape(objectShape(tool.inputSchema));
      return { name: tool.name, description: tool.description, parameters: properties, required, idempotent: tool.idempotent, mutative: tool.mutative };
    },
    toAliasDefs() {
      const own = tool.toLegacyDef();
      return tool.aliases.map((alias) => ({ ...own, name: alias, description: aliasDescription(alias, tool.name) }));
    },
  };
  return tool;
}

// Parameters always carry their description; nested members only when they have one.
function wireSchema(param: RenderedSchema & { description?: string }, topLevel = false): Record<string, unknown> {
  const out: Record<string, unknown> = { type: param.type };
  if (param.description !== undefined && (topLevel || param.description !== "")) out.description = param.description;
  if (param.enum) out.enum = param.enum;
  if (param.items) out.items = wireSchema(param.items);
  if (param.properties) {
    out.properties = Object.fromEntries(Object.entries(param.properties).map(([k, v]) => [k, wireSchema(v)]));
    out.required = param.required ?? [];
  }
  return out;
}

/** The OpenAI "function" tool form of definitions. */
export function toOpenAITools(defs: readonly LegacyToolDef[]): Record<string, unknown>[] {
  return defs.map((def) => ({
    type: "function",
    function: {
      name: def.name,
      description: def.description,
      parameters: {
        type: "object",
        properties: Object.fromEntries(Object.entries(def.parameters).map(([k, v]) => [k, wireSchema(v, true)])),
        required: def.required,
        additionalProperties: false,
      },
    },
  }));
}
