// Tesmoro's own account service: the API the client uses under "/api/" and a health reply. With
// --test-controls it also serves the controls tests drive under "/__test/" (outbox, injected replies, request
// log, revocation, seeding); without the flag those paths do not exist. Listens on 127.0.0.1 only and prints
// "listening <base address>" once it accepts connections. Verification codes are not mailed: with --outbox they
// are appended to that file, one line each.
//
//   node server.mjs --db FILE [--port N] [--outbox FILE] [--test-controls] [--tls-cert FILE --tls-key FILE]
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import { Store, hashPassword } from './store.mjs';

const MAX_BODY_BYTES = 40 * 1024 * 1024;
const USERNAME = /^[A-Za-z0-9_.-]{3,32}$/;

// "--name value" pairs; a flag followed by another flag or by nothing is the boolean true.
function parseArgs(argv) {
  const out = {};
  for (let i = 0; i < argv.length; i++) {
    const name = argv[i].replace(/^--/, '');
    const next = argv[i + 1];
    if (next === undefined || next.startsWith('--')) out[name] = true;
    else out[name] = argv[++i];
  }
  return out;
}

const USAGE = 'usage: server.mjs --db FILE [--port N] [--outbox FILE] [--test-controls] [--tls-cert FILE --tls-key FILE]\n';
const args = parseArgs(process.argv.slice(2));
if (typeof args.db !== 'string' || (args.port !== undefined && !/^\d+$/.test(String(args.port))) ||
    (args.outbox !== undefined && typeof args.outbox !== 'string')) {
  process.stderr.write(USAGE);
  process.exit(2);
}
const testControls = args['test-controls'] === true;
const store = new Store(args.db);

// The outbox stands in for mail: one line per code, in a file only its owner reads.
function mail(user) {
  const code = store.mailCode(user);
  if (typeof args.outbox === 'string') {
    fs.appendFileSync(args.outbox, `${new Date().toISOString()} ${user.email} ${code}\n`, { mode: 0o600 });
  }
}

// What the request log keeps: never a password, a code or a token. The bearer is recorded as the account it
// names, so tests still see which session a request carried.
const SECRET_MEMBERS = new Set(['password', 'currentPassword', 'newPassword', 'code', 'token']);
function loggedRequest(req, path, text) {
  const { authorization, ...headers } = req.headers;
  let body = text;
  try {
    const parsed = JSON.parse(text);
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) {
      for (const name of SECRET_MEMBERS) delete parsed[name];
      body = JSON.stringify(parsed);
    }
  } catch {
    // not JSON: kept as sent (no route reads secrets from such a body)
  }
  const token = bearer(req);
  const owner = token ? store.tokenOwner(token) : null;
  const entry = { method: req.method, path, headers, body, at: Date.now() };
  if (authorization !== undefined) entry.bearerUser = owner?.user?.id ?? null;
  return entry;
}
const requestLog = [];
const injected = [];  // {method, path, times, reply}
const sockets = new Set();

function send(res, status, body, headers = {}) {
  if (body === undefined) {
    res.writeHead(status, headers);
    res.end();
    return;
  }
  const text = JSON.stringify(body);
  res.writeHead(status, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text), ...headers });
  res.end(text);
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size > MAX_BODY_BYTES) {
        reject(new Error('too large'));
        req.destroy();
        return;
      }
      chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

function publicUser(u) {
  return { id: u.id, email: u.email, username: u.username, emailVerified: !!u.email_verified };
}

function bearer(req) {
  const h = req.headers.authorization ?? '';
  return h.startsWith('Bearer ') ? h.slice(7) : null;
}

// The signed-in user, or a 401 already sent.
function authenticate(req, res) {
  const token = bearer(req);
  const owner = token ? store.tokenOwner(token) : null;
  if (!owner) return send(res, 401, { error: 'unauthorized', message: 'Not signed in' }), null;
  if (owner.revoked) return send(res, 401, { error: 'token_revoked' }), null;
  return { user: owner.user, token };
}

const isText = (v) => typeof v === 'string';

const api = {
  'GET /api/health': (req, res) => send(res, 200, { ok: true, service: 'tesmoro-account' }),
  'POST /api/auth/register': (req, res, body) => {
    const { email, password, username } = body;
    if (!isText(email) || !/^[^@\s]+@[^@\s]+$/.test(email))
      return send(res, 400, { error: 'invalid_email', message: 'A valid e-mail address is required' });
    if (!isText(password) || password.length < 8)
      return send(res, 400, { error: 'weak_password', message: 'Password must be at least 8 characters' });
    if (username !== null && username !== undefined && (!isText(username) || !USERNAME.test(username)))
      return send(res, 400, { error: 'invalid_username', message: 'User names are 3 to 32 letters, digits, ".", "_" or "-"' });
    if (store.userByEmail(email))
      return send(res, 409, { error: 'email_taken', message: 'An account with this e-mail already exists' });
    if (username && store.userByName(username))
      return send(res, 409, { error: 'username_taken', message: 'This user name is taken' });
    const user = store.createUser({ email, username, password });
    mail(user);
    send(res, 201, { token: store.issueToken(user.id), kdfSalt: user.kdf_salt, user: publicUser(user) });
  },
  'POST /api/auth/login': (req, res, body) => {
    const { emailOrUsername: who, password } = body;
    if (!isText(who) || !isText(password))
      return send(res, 400, { error: 'bad_request', message: 'E-mail or user name and password are required' });
    const user = who.includes('@') ? store.userByEmail(who) : store.userByName(who);
    if (!user || !store.passwordMatches(user, password))
      return send(res, 401, { error: 'invalid_credentials', message: 'Wrong e-mail, user name or password' });
    send(res, 200, { token: store.issueToken(user.id), kdfSalt: user.kdf_salt, user: publicUser(user) });
  },
  'POST /api/auth/logout': (req, res) => {
    const who = authenticate(req, res);
    if (!who) return;
    store.revokeToken(who.token);
    send(res, 200, { ok: true });
  },
  'POST /api/auth/verify-email': (req, res, body) => {
    const who = authenticate(req, res);
    if (!who) return;
    if (!isText(body.code) || !store.useCode(who.user.id, body.code))
      return send(res, 400, { error: 'invalid_code', message: 'That verification code is wrong or has expired' });
    send(res, 200, { ok: true });
  },
  'POST /api/auth/resend-verification': (req, res) => {
    const who = authenticate(req, res);
    if (!who) return;
    if (who.user.email_verified) return send(res, 400, { error: 'already_verified', message: 'The e-mail address is verified already' });
    mail(who.user);
    send(res, 200, { ok: true });
  },
  'GET /api/data': (req, res) => {
    const who = authenticate(req, res);
    if (!who) return;
    const { version, blob } = store.blob(who.user.id);
    const tag = `"v${version}"`;
    if (req.headers['if-none-match'] === tag) return send(res, 304, undefined, { etag: tag });
    send(res, 200, { version, blob }, { etag: tag });
  },
  'PUT /api/data': (req, res, body) => {
    const who = authenticate(req, res);
    if (!who) return;
    if (!Number.isInteger(body.baseVersion) || !isText(body.blob))
      return send(res, 400, { error: 'bad_request' });
    const current = store.blob(who.user.id).version;
    if (body.baseVersion !== current) return send(res, 409, { error: 'version_conflict', version: current });
    store.putBlob(who.user.id, current + 1, body.blob);
    send(res, 200, { version: current + 1 });
  },
  'PUT /api/auth/password': (req, res, body) => {
    const who = authenticate(req, res);
    if (!who) return;
    const { currentPassword, newPassword, newKdfSalt, newBlob } = body;
    if (!isText(currentPassword) || !isText(newPassword) || !isText(newKdfSalt) || !isText(newBlob))
      return send(res, 400, { error: 'bad_request' });
    if (!store.passwordMatches(who.user, currentPassword)) return send(res, 401, { error: 'invalid_password' });
    if (newPassword.length < 8) return send(res, 400, { message: 'Password must be at least 8 characters' });
    store.setPassword(who.user.id, newPassword, newKdfSalt);
    store.putBlob(who.user.id, store.blob(who.user.id).version + 1, newBlob);
    store.revokeUserTokens(who.user.id);
    send(res, 200, { token: store.issueToken(who.user.id), kdfSalt: newKdfSalt });
  },
  'DELETE /api/auth/account': (req, res, body) => {
    const who = authenticate(req, res);
    if (!who) return;
    if (!isText(body.password) || !store.passwordMatches(who.user, body.password))
      return send(res, 401, { error: 'invalid_password' });
    store.deleteUser(who.user.id);
    send(res, 200, { ok: true });
  },
};

const controls = {
  'GET /__test/outbox': (req, res) => send(res, 200, { messages: store.outbox() }),
  'GET /__test/users': (req, res) =>
    send(res, 200, {
      users: store.users().map((u) => ({
        ...publicUser(u), passwordSalt: u.password_salt, passwordHash: u.password_hash, kdfSalt: u.kdf_salt,
      })),
    }),
  'GET /__test/requests': (req, res) => send(res, 200, { requests: requestLog }),
  // {method, path, times?, status?, body? (raw text), contentType?, stallMs?, reset?}
  'POST /__test/inject': (req, res, body) => {
    injected.push({ method: body.method, path: body.path, times: body.times ?? 1, reply: body });
    send(res, 200, { ok: true });
  },
  // {token} or {email}: every token of that account
  'POST /__test/revoke': (req, res, body) => {
    let revoked = 0;
    if (isText(body.token)) revoked = store.revokeToken(body.token);
    else if (isText(body.email)) {
      const user = store.userByEmail(body.email);
      if (user) revoked = store.revokeUserTokens(user.id);
    }
    send(res, 200, { revoked });
  },
  'POST /__test/seed-account': (req, res, body) => {
    const user = store.createUser(body);
    send(res, 200, { ...publicUser(user), kdfSalt: user.kdf_salt });
  },
  'POST /__test/seed-blob': (req, res, body) => {
    const user = store.userByEmail(body.email);
    if (!user) return send(res, 404, { error: 'no such account' });
    store.putBlob(user.id, body.version, body.blob);
    send(res, 200, { ok: true });
  },
  // {email, keyHex}: the stored blob opened with Node's own AES-256-GCM (nonce 12 ‖ tag 16 ‖ ciphertext), so
  // the client's encryption is checked against an independent implementation. Always 200: {version, text} or
  // {error}.
  'POST /__test/open-blob': (req, res, body) => {
    const user = store.userByEmail(body.email);
    if (!user) return send(res, 200, { error: 'no such account' });
    const { version, blob } = store.blob(user.id);
    const bytes = Buffer.from(blob, 'base64');
    if (bytes.toString('base64') !== blob || bytes.length < 28) return send(res, 200, { error: 'not a blob', version });
    try {
      const decipher = crypto.createDecipheriv('aes-256-gcm', Buffer.from(body.keyHex, 'hex'), bytes.subarray(0, 12));
      decipher.setAuthTag(bytes.subarray(12, 28));
      const text = Buffer.concat([decipher.update(bytes.subarray(28)), decipher.final()]).toString('utf8');
      send(res, 200, { version, text });
    } catch (e) {
      send(res, 200, { error: String(e), version });
    }
  },
  // Node's own scrypt, for checking the client's key derivation against an independent implementation.
  'POST /__test/scrypt': (req, res, body) =>
    send(res, 200, {
      hex: crypto.scryptSync(body.password, Buffer.from(body.saltHex, 'hex'), body.length ?? 32,
                             { N: body.N ?? 16384, r: body.r ?? 8, p: body.p ?? 1, maxmem: 256 * 1024 * 1024 })
        .toString('hex'),
    }),
};

function takeInjected(method, path) {
  const i = injected.findIndex((e) => e.method === method && e.path === path);
  if (i < 0) return null;
  const entry = injected[i];
  if (--entry.times <= 0) injected.splice(i, 1);
  return entry.reply;
}

function playInjected(req, res, reply) {
  const answer = () => {
    if (reply.reset) return req.socket.resetAndDestroy ? req.socket.resetAndDestroy() : req.socket.destroy();
    const headers = {};
    if (reply.contentType) headers['content-type'] = reply.contentType;
    res.writeHead(reply.status ?? 200, headers);
    res.end(reply.body ?? '');
  };
  if (reply.stallMs) setTimeout(answer, reply.stallMs).unref();
  else answer();
}

async function handle(req, res) {
  const path = new URL(req.url, 'http://peer').pathname;
  let text;
  try {
    text = await readBody(req);
  } catch {
    return send(res, 413, { error: 'too_large' });
  }
  const key = `${req.method} ${path}`;
  if (testControls && path.startsWith('/__test/')) {
    const control = controls[key];
    if (!control) return send(res, 404, { error: 'no such control' });
    return control(req, res, text ? JSON.parse(text) : {});
  }
  if (testControls) {
    requestLog.push(loggedRequest(req, path, text));
    const reply = takeInjected(req.method, path);
    if (reply) return playInjected(req, res, reply);
  }
  const route = api[key];
  if (!route) return send(res, 404, { error: 'not_found', message: `No route ${key}` });
  let body = {};
  if (text) {
    try {
      body = JSON.parse(text);
    } catch {
      return send(res, 400, { error: 'bad_json', message: 'The request body is not JSON' });
    }
  }
  if (body === null || typeof body !== 'object' || Array.isArray(body)) body = {};
  route(req, res, body);
}

const tls = args['tls-cert'] && args['tls-key'];
const server = tls
  ? https.createServer({ cert: fs.readFileSync(args['tls-cert']), key: fs.readFileSync(args['tls-key']) })
  : http.createServer();
server.on('request', (req, res) => {
  handle(req, res).catch((e) => {
    if (!res.headersSent) send(res, 500, { error: 'service_failure', message: String(e) });
  });
});
server.on('connection', (s) => {
  sockets.add(s);
  s.on('close', () => sockets.delete(s));
});
server.on('tlsClientError', () => {});

function stop() {
  server.close();
  for (const s of sockets) s.destroy();
  store.close();
  process.exit(0);
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);

server.listen(Number(args.port ?? 0), '127.0.0.1', () => {
  const { port } = server.address();
  process.stdout.write(`listening ${tls ? 'https' : 'http'}://127.0.0.1:${port}\n`);
});

export { hashPassword };
