// Frames the relay sends the client, read defensively: a message that is not JSON, of a type the client does
// not know, or with members of the wrong type is null and changes nothing.

import type { CollabChatMsg, CollabInvite, CollabLayout, CollabListing, CollabMember } from "../../types/collab";

const KINDS = ["terminal", "sftp", "workspace"];
const ROLES = ["host", "guest"];

const isText = (v: unknown): v is string => typeof v === "string";
const isObject = (v: unknown): v is Record<string, any> => v !== null && typeof v === "object" && !Array.isArray(v);
const optional = (v: unknown, check: (v: unknown) => boolean) => v === undefined || check(v);
const isNumber = (v: unknown) => typeof v === "number" && Number.isFinite(v);

export const isMember = (v: unknown): v is CollabMember =>
  isObject(v) && isText(v.connId) && isText(v.username) && ROLES.includes(v.role) && typeof v.canWrite === "boolean";
const isMembers = (v: unknown): v is CollabMember[] => Array.isArray(v) && v.every(isMember);
const isReply = (v: unknown) => isObject(v) && isText(v.from) && isText(v.text);
export const isChat = (v: unknown): v is CollabChatMsg =>
  isObject(v) && isText(v.from) && isText(v.text) && isNumber(v.ts) && optional(v.replyTo, isReply);

function isTree(v: unknown, depth = 0): boolean {
  if (!isObject(v) || depth > 64) return false;
  if (v.type === "leaf") return isText(v.paneId);
  if (v.type === "horizontal") return isTree(v.left, depth + 1) && isTree(v.right, depth + 1);
  if (v.type === "vertical") return isTree(v.top, depth + 1) && isTree(v.bottom, depth + 1);
  return false;
}
export const isLayout = (v: unknown): v is CollabLayout =>
  isObject(v) && isTree(v.tree) && isObject(v.panes) &&
  Object.values(v.panes).every((p) => isObject(p) && ["terminal", "sftp", "browser"].includes(p.kind) && isText(p.title) && optional(p.meta, isText));
export const isListing = (v: unknown): v is CollabListing =>
  isObject(v) && isText(v.path) && Array.isArray(v.files) &&
  v.files.every((f) => isObject(f) && isText(f.name) && isText(f.type) && isNumber(f.size) && optional(f.nameUnreadable, (u) => typeof u === "boolean")) && optional(v.omitted, isNumber);

const CHECKS: Record<string, (f: Record<string, any>) => boolean> = {
  ready: (f) => optional(f.username, isText),
  created: (f) => isText(f.code) && KINDS.includes(f.kind) && isText(f.title),
  joined: (f) => isText(f.code) && KINDS.includes(f.kind) && isText(f.title) && isText(f.host) && isMembers(f.members) &&
    Array.isArray(f.chat) && f.chat.every(isChat) && (f.layout === null || f.layout === undefined || isLayout(f.layout)),
  layout: (f) => isLayout(f.payload),
  presence: (f) => isMembers(f.members),
  data: (f) => isText(f.stream) && isText(f.payload),
  snapshot: (f) => isText(f.stream) && isText(f.payload) && optional(f.cols, isNumber) && optional(f.rows, isNumber),
  sftp: (f) => isText(f.stream) && isListing(f.payload),
  "browser-url": (f) => isText(f.stream) && isText(f.url) && optional(f.from, isText),
  "request-snapshot": (f) => isText(f.forConnId),
  input: (f) => isText(f.stream) && isText(f.payload),
  "sftp-rpc": (f) => isText(f.op) && isText(f.reqId) && isText(f.stream) && optional(f.args, isObject),
  "sftp-rpc-result": (f) => isText(f.reqId) && optional(f.chunk, isText) && optional(f.seq, isNumber) && optional(f.total, isNumber) &&
    optional(f.error, isText),
  "switch-kind": (f) => isText(f.kind),
  "write-changed": (f) => typeof f.canWrite === "boolean",
  chat: (f) => isChat(f),
  invite: (f) => isText(f.code) && KINDS.includes(f.kind) && isText(f.title) && isText(f.from),
  error: (f) => optional(f.context, isText) && optional(f.message, isText),
  "room-closed": (f) => optional(f.reason, isText),
};

export type IncomingFrame = { type: string } & Record<string, any>;

export function parseFrame(text: unknown): IncomingFrame | null {
  if (typeof text !== "string") return null;
  let frame: unknown;
  try {
    frame = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(frame) || !isText(frame.type) || !Object.hasOwn(CHECKS, frame.type)) return null;
  return CHECKS[frame.type](frame) ? (frame as IncomingFrame) : null;
}

export type { CollabInvite };
