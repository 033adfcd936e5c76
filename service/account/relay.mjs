// The collaboration relay: one WebSocket per program window at "<base>/ws", in the account service's process
// and on its token table. It authenticates a connection by its first frame, keeps the rooms in memory and
// passes frames between a room's host and its guests. It never reads what the frames carry beyond their
// routing members, and it logs nothing: no token, password or room code leaves it except to the members.
//
//   const relay = attachRelay(httpServer, accounts, { testControls });
//   // accounts.tokenOwner(token) -> {user: {id, username, email}} | {revoked: true} | null
//   // accounts.onRevoked(listener): listener({token}) for one token, listener({userId}) for all of an account's
//   // relay.controls: the "/__test/ws/…" routes, {"METHOD /path": (req, res, body) => …}, only with testControls
import crypto from 'node:crypto';
import { WebSocketServer } from 'ws';

const PATH = '/ws';
// The library closes a connection past its own limit; this one sits above the relay's rule so that an
// oversized frame is dropped and counted instead of ending the connection.
const MAX_PAYLOAD_BYTES = 1024 * 1024;
const MAX_FRAME_BYTES = 512_000;
const FRAMES_PER_SECOND = 120;  // token bucket per connection: this burst, refilled at this rate
const AUTH_WAIT_MS = 10_000;
const DEFAULT_CAP = 5;  // open connections per account
const DEFAULT_ROOM_TTL_MS = 24 * 60 * 60 * 1000;
// A room code is the only key to a room: join attempts per account and minute are bounded so codes cannot
// be guessed.
const JOIN_ATTEMPTS_PER_MINUTE = 10;
// Bytes a connection may leave unsent (a member that stops reading). Past this the relay ends the connection
// rather than hold more or silently leave frames out: a guest rejoins and gets a fresh snapshot.
const DEFAULT_MAX_UNSENT_BYTES = 32 * 1024 * 1024;
const CHAT_HISTORY = 200;  // messages a room keeps for guests that join later
const CLOSED_STATS_KEPT = 200;  // test statistics of closed connections

const CODE_ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789';
const CODE_LENGTH = 6;

const REVOKED = [4001, 'token_revoked'];
const TOO_MANY = [4008, 'too_many_connections'];

const KINDS = new Set(['terminal', 'sftp', 'workspace']);
const isText = (v) => typeof v === 'string';
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isOptionalNumber = (v) => v === undefined || typeof v === 'number';

// The members each frame a client sends must carry, by type. A frame failing its check changes nothing.
const FRAME_CHECKS = {
  auth: (f) => isText(f.token),
  create: (f) => KINDS.has(f.kind) && isText(f.title),
  join: (f) => isText(f.code),
  leave: () => true,
  chat: (f) => isText(f.text) && (f.replyTo === undefined || (isObject(f.replyTo) && isText(f.replyTo.from) && isText(f.replyTo.text))),
  invite: (f) => isText(f.username),
  grant: (f) => isText(f.connId) && typeof f.canWrite === 'boolean',
  layout: (f) => isObject(f.payload),
  data: (f) => isText(f.stream) && isText(f.payload),
  snapshot: (f) => isText(f.forConnId) && isText(f.stream) && isText(f.payload) && isOptionalNumber(f.cols) && isOptionalNumber(f.rows),
  sftp: (f) => isText(f.stream) && isObject(f.payload),
  'browser-url': (f) => isText(f.stream) && isText(f.url),
  'sftp-rpc-result': (f) => isText(f.forConnId) && isText(f.reqId),
  input: (f) => isText(f.stream) && isText(f.payload),
  'switch-kind': (f) => f.kind === 'terminal' || f.kind === 'sftp',
  'sftp-rpc': (f) => isText(f.op) && isText(f.reqId) && isText(f.stream) && (f.args === undefined || isObject(f.args)),
};
// Guest frames go to the host only, stamped with the sender's connection id.
const GUEST_TO_HOST = new Set(['input', 'switch-kind', 'sftp-rpc', 'browser-url']);
// Host frames for every guest, passed on as sent.
const HOST_TO_GUESTS = new Set(['layout', 'data', 'sftp', 'browser-url']);
// Host frames for one guest.
const HOST_TO_ONE = new Set(['snapshot', 'sftp-rpc-result']);

const sha256 = (text) => crypto.createHash('sha256').update(text).digest('hex');

function newCode(taken) {
  for (;;) {
    let code = '';
    for (let i = 0; i < CODE_LENGTH; i++) code += CODE_ALPHABET[crypto.randomInt(CODE_ALPHABET.length)];
    if (!taken.has(code)) return code;
  }
}

function reply(res, status, body) {
  const text = JSON.stringify(body);
  res.writeHead(status, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) });
  res.end(text);
}

export function attachRelay(server, accounts, { testControls = false } = {}) {
  const config = { cap: DEFAULT_CAP, roomTtlMs: DEFAULT_ROOM_TTL_MS, maxUnsentBytes: DEFAULT_MAX_UNSENT_BYTES };
  const wss = new WebSocketServer({ noServer: true, maxPayload: MAX_PAYLOAD_BYTES });
  const conns = new Map();  // connId -> connection
  const rooms = new Map();  // code -> room
  const joinAttempts = new Map();  // userId -> times of the last minute's join attempts
  const drops = {};  // reason -> count
  const upgrades = [];  // test statistics: the addresses of upgrade requests, query values left out
  const closedStats = [];

  function countDrop(conn, reason) {
    drops[reason] = (drops[reason] ?? 0) + 1;
    if (conn.stats) conn.stats.drops[reason] = (conn.stats.drops[reason] ?? 0) + 1;
  }

  function note(table, type, bytes) {
    const entry = (table[type] ??= { count: 0, largest: 0 });
    entry.count += 1;
    entry.largest = Math.max(entry.largest, bytes);
  }

  // Sends a frame (an object, or text already serialised) when the socket is open.
  function send(conn, frame, type = frame.type) {
    const text = isText(frame) ? frame : JSON.stringify(frame);
    if (conn.ws.readyState !== conn.ws.OPEN) return;
    if (conn.ws.bufferedAmount + text.length > config.maxUnsentBytes) {
      countDrop(conn, 'unsent_limit');
      conn.ws.terminate();
      return;
    }
    if (conn.stats) note(conn.stats.out, type ?? 'unknown', Buffer.byteLength(text));
    conn.ws.send(text);
  }

  function close(conn, [code, reason]) {
    if (conn.ws.readyState === conn.ws.OPEN || conn.ws.readyState === conn.ws.CONNECTING) conn.ws.close(code, reason);
  }

  // ---- rooms ----

  function members(room) {
    return [
      { connId: room.host.id, username: room.host.name, role: 'host', canWrite: true },
      ...[...room.guests.values()].map((g) => ({ connId: g.conn.id, username: g.conn.name, role: 'guest', canWrite: g.canWrite })),
    ];
  }

  function everyone(room) {
    return [room.host, ...[...room.guests.values()].map((g) => g.conn)];
  }

  function sendPresence(room) {
    const frame = JSON.stringify({ type: 'presence', members: members(room) });
    for (const c of everyone(room)) send(c, frame, 'presence');
  }

  function armExpiry(room) {
    clearTimeout(room.timer);
    room.timer = setTimeout(() => endRoom(room, 'session_expired'), Math.max(0, room.createdAt + config.roomTtlMs - Date.now()));
    room.timer.unref();
  }

  function endRoom(room, reason) {
    clearTimeout(room.timer);
    rooms.delete(room.code);
    const frame = reason ? { type: 'room-closed', reason } : { type: 'room-closed' };
    for (const c of everyone(room)) {
      c.room = null;
      if (c !== room.host || reason) send(c, frame);
    }
  }

  function leaveRoom(conn) {
    const room = conn.room;
    if (!room) return;
    if (room.host === conn) return endRoom(room);
    room.guests.delete(conn.id);
    conn.room = null;
    sendPresence(room);
  }

  function create(conn, f) {
    leaveRoom(conn);
    const room = {
      code: newCode(rooms), kind: f.kind, title: f.title, host: conn, guests: new Map(), chat: [], layout: null,
      createdAt: Date.now(), timer: null,
    };
    rooms.set(room.code, room);
    conn.room = room;
    armExpiry(room);
    send(conn, { type: 'created', code: room.code, kind: room.kind, title: room.title });
  }

  function joinAllowed(conn) {
    const now = Date.now();
    const recent = (joinAttempts.get(conn.userId) ?? []).filter((t) => now - t < 60_000);
    const allowed = recent.length < JOIN_ATTEMPTS_PER_MINUTE;
    if (allowed) recent.push(now);
    joinAttempts.set(conn.userId, recent);
    return allowed;
  }

  function join(conn, f) {
    if (!joinAllowed(conn)) return send(conn, { type: 'error', context: 'join', message: 'Too many join attempts' });
    const room = rooms.get(f.code.trim().toUpperCase());
    if (!room || room.host === conn) return send(conn, { type: 'error', context: 'join', message: 'Session not found or ended' });
    if (conn.room !== room) leaveRoom(conn);
    room.guests.set(conn.id, { conn, canWrite: true });
    conn.room = room;
    send(conn, {
      type: 'joined', code: room.code, kind: room.kind, title: room.title, host: room.host.name,
      members: members(room), chat: room.chat, layout: room.layout,
    });
    sendPresence(room);
    send(room.host, { type: 'request-snapshot', forConnId: conn.id });
  }

  function chat(conn, f) {
    const room = conn.room;
    const text = f.text.trim();
    if (!room || !text) return countDrop(conn, 'not_permitted');
    const message = { from: conn.name, text, ts: Date.now() };
    if (f.replyTo) message.replyTo = { from: f.replyTo.from, text: f.replyTo.text };
    room.chat.push(message);
    if (room.chat.length > CHAT_HISTORY) room.chat.splice(0, room.chat.length - CHAT_HISTORY);
    const frame = JSON.stringify({ type: 'chat', ...message });
    for (const c of everyone(room)) send(c, frame, 'chat');
  }

  function invite(conn, f) {
    const room = conn.room;
    if (!room || room.host !== conn) return countDrop(conn, 'not_permitted');
    const wanted = f.username.trim().toLowerCase();
    if (!wanted) return;
    const frame = JSON.stringify({ type: 'invite', code: room.code, kind: room.kind, title: room.title, from: conn.name });
    for (const c of conns.values()) {
      if (c.authed && (c.username?.toLowerCase() === wanted || c.email?.toLowerCase() === wanted)) send(c, frame, 'invite');
    }
  }

  function grant(conn, f) {
    const room = conn.room;
    const guest = room?.guests.get(f.connId);
    if (!room || room.host !== conn || !guest) return countDrop(conn, 'not_permitted');
    guest.canWrite = f.canWrite;
    send(guest.conn, { type: 'write-changed', canWrite: f.canWrite });
    sendPresence(room);
  }

  // Frames of a room's traffic: a guest's go to the host stamped with its id, the host's to its guests.
  function route(conn, f, text) {
    const room = conn.room;
    if (!room) return countDrop(conn, 'not_permitted');
    if (room.host !== conn) {
      if (!GUEST_TO_HOST.has(f.type)) return countDrop(conn, 'not_permitted');
      return send(room.host, { ...f, from: conn.id });
    }
    if (f.type === 'layout') room.layout = f.payload;
    if (HOST_TO_GUESTS.has(f.type)) {
      for (const g of room.guests.values()) send(g.conn, text, f.type);
      return;
    }
    if (HOST_TO_ONE.has(f.type)) {
      const guest = room.guests.get(f.forConnId);
      if (!guest) return countDrop(conn, 'not_permitted');
      return send(guest.conn, text, f.type);
    }
    countDrop(conn, 'not_permitted');
  }

  // ---- connections ----

  function openCount(userId) {
    let n = 0;
    for (const c of conns.values()) if (c.authed && c.userId === userId) n += 1;
    return n;
  }

  function authenticate(conn, f) {
    clearTimeout(conn.authTimer);
    const owner = f.type === 'auth' && FRAME_CHECKS.auth(f) && f.token ? accounts.tokenOwner(f.token) : null;
    if (!owner?.user) return close(conn, REVOKED);
    if (openCount(owner.user.id) >= config.cap) return close(conn, TOO_MANY);
    Object.assign(conn, {
      authed: true, userId: owner.user.id, tokenHash: sha256(f.token), username: owner.user.username ?? null,
      email: owner.user.email ?? null,
    });
    conn.name = conn.username || conn.email;
    if (conn.stats) conn.stats.user = conn.name;
    send(conn, { type: 'ready', username: conn.name });
  }

  // A token bucket: a burst of FRAMES_PER_SECOND, refilled at that rate.
  function takeToken(conn) {
    const now = Date.now();
    conn.bucket = Math.min(FRAMES_PER_SECOND, conn.bucket + ((now - conn.bucketAt) * FRAMES_PER_SECOND) / 1000);
    conn.bucketAt = now;
    if (conn.bucket < 1) return false;
    conn.bucket -= 1;
    return true;
  }

  function onMessage(conn, data, isBinary) {
    if (!takeToken(conn)) return countDrop(conn, 'rate');
    if (data.length > MAX_FRAME_BYTES) return countDrop(conn, 'too_large');
    let f = null;
    const text = isBinary ? null : data.toString('utf8');
    try {
      f = text === null ? null : JSON.parse(text);
    } catch {
      // not JSON: handled below
    }
    const check = isObject(f) && isText(f.type) && Object.hasOwn(FRAME_CHECKS, f.type) ? FRAME_CHECKS[f.type] : null;
    if (conn.stats) note(conn.stats.in, check ? f.type : 'unknown', data.length);
    if (!conn.authed) return authenticate(conn, check ? f : {});
    if (!check || !check(f)) return countDrop(conn, 'invalid');
    switch (f.type) {
      case 'auth': return countDrop(conn, 'not_permitted');
      case 'create': return create(conn, f);
      case 'join': return join(conn, f);
      case 'leave': return leaveRoom(conn);
      case 'chat': return chat(conn, f);
      case 'invite': return invite(conn, f);
      case 'grant': return grant(conn, f);
      default: return route(conn, f, text);
    }
  }

  wss.on('connection', (ws) => {
    const conn = {
      id: crypto.randomBytes(9).toString('base64url'), ws, authed: false, room: null, name: null,
      bucket: FRAMES_PER_SECOND, bucketAt: Date.now(),
      stats: testControls ? { user: null, in: {}, out: {}, drops: {} } : null,
    };
    conns.set(conn.id, conn);
    conn.authTimer = setTimeout(() => close(conn, REVOKED), AUTH_WAIT_MS);
    conn.authTimer.unref();
    ws.on('message', (data, isBinary) => onMessage(conn, data, isBinary));
    ws.on('error', () => {});
    ws.on('close', () => {
      clearTimeout(conn.authTimer);
      leaveRoom(conn);
      conns.delete(conn.id);
      if (conn.stats) {
        closedStats.push({ connId: conn.id, open: false, ...conn.stats });
        if (closedStats.length > CLOSED_STATS_KEPT) closedStats.shift();
      }
    });
  });

  server.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url, 'http://relay');
    const refuse = (status, text) => {
      socket.end(`HTTP/1.1 ${status} ${text}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
    };
    if (url.pathname !== PATH) return refuse(404, 'Not Found');
    if (testControls) upgrades.push({ path: url.pathname, queryKeys: [...url.searchParams.keys()], hadQuery: req.url.includes('?') });
    // The token travels only in the first frame, never in an address that proxies and logs keep.
    if (req.url.includes('?')) return refuse(400, 'Bad Request');
    wss.handleUpgrade(req, socket, head, (ws) => wss.emit('connection', ws, req));
  });

  accounts.onRevoked(({ token, userId }) => {
    const hash = token ? sha256(token) : null;
    for (const c of conns.values()) {
      if (c.authed && (hash ? c.tokenHash === hash : c.userId === userId)) close(c, REVOKED);
    }
  });

  const connOf = (body, res) => {
    const conn = isObject(body) && isText(body.connId) ? conns.get(body.connId) : undefined;
    if (!conn) reply(res, 404, { error: 'no such connection' });
    return conn;
  };

  const controls = !testControls ? {} : {
    // Sends {frame} (an object, or a text sent as it is) to the connection as if the relay had routed it.
    'POST /__test/ws/inject': (req, res, body) => {
      const conn = connOf(body, res);
      if (!conn) return;
      send(conn, body.frame, isObject(body.frame) ? body.frame.type : 'unknown');
      reply(res, 200, { ok: true });
    },
    'POST /__test/ws/close': (req, res, body) => {
      const conn = connOf(body, res);
      if (!conn) return;
      conn.ws.close(body.code ?? 1000, body.reason ?? '');
      reply(res, 200, { ok: true });
    },
    'POST /__test/ws/drop': (req, res, body) => {
      const conn = connOf(body, res);
      if (!conn) return;
      conn.ws.terminate();
      reply(res, 200, { ok: true });
    },
    'GET /__test/ws/stats': (req, res) => reply(res, 200, {
      connections: [
        ...closedStats,
        ...[...conns.values()].map((c) => ({ connId: c.id, open: true, ...c.stats, room: c.room ? (c.room.host === c ? 'host' : 'guest') : null })),
      ],
      drops,
      upgrades,
      rooms: rooms.size,
    }),
    'POST /__test/ws/config': (req, res, body) => {
      if (Number.isInteger(body.cap) && body.cap > 0) config.cap = body.cap;
      if (Number.isInteger(body.maxUnsentBytes) && body.maxUnsentBytes > 0) config.maxUnsentBytes = body.maxUnsentBytes;
      if (Number.isInteger(body.roomTtlMs) && body.roomTtlMs > 0) {
        config.roomTtlMs = body.roomTtlMs;
        for (const room of rooms.values()) armExpiry(room);
      }
      reply(res, 200, { ...config });
    },
  };

  return {
    controls,
    close() {
      for (const room of rooms.values()) clearTimeout(room.timer);
      for (const c of conns.values()) c.ws.terminate();
      wss.close();
    },
  };
}
