// The account service's records in SQLite: users (with a salted password hash, never the password), bearer
// tokens (kept as their SHA-256, with revocation), mailed verification codes (the outbox) and the versioned
// sync blobs. The collaboration relay will share the token table.
import crypto from 'node:crypto';
import Database from 'better-sqlite3';

const PASSWORD_COST = { N: 16384, r: 8, p: 1, maxmem: 64 * 1024 * 1024 };

export function hashPassword(password, saltHex) {
  return crypto.scryptSync(password, Buffer.from(saltHex, 'hex'), 32, PASSWORD_COST).toString('hex');
}

function sha256(text) {
  return crypto.createHash('sha256').update(text).digest('hex');
}

export class Store {
  constructor(file) {
    this.db = new Database(file);
    this.db.pragma('journal_mode = DELETE');
    this.db.exec(`
      CREATE TABLE IF NOT EXISTS users (
        id TEXT PRIMARY KEY,
        email TEXT NOT NULL UNIQUE COLLATE NOCASE,
        username TEXT UNIQUE COLLATE NOCASE,
        password_salt TEXT NOT NULL,
        password_hash TEXT NOT NULL,
        kdf_salt TEXT NOT NULL,
        email_verified INTEGER NOT NULL DEFAULT 0,
        created_at INTEGER NOT NULL);
      CREATE TABLE IF NOT EXISTS tokens (
        token_hash TEXT PRIMARY KEY,
        user_id TEXT NOT NULL,
        created_at INTEGER NOT NULL,
        revoked_at INTEGER);
      CREATE TABLE IF NOT EXISTS outbox (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        user_id TEXT NOT NULL,
        email TEXT NOT NULL,
        code TEXT NOT NULL,
        used INTEGER NOT NULL DEFAULT 0,
        created_at INTEGER NOT NULL);
      CREATE TABLE IF NOT EXISTS blobs (
        user_id TEXT PRIMARY KEY,
        version INTEGER NOT NULL,
        blob TEXT NOT NULL,
        updated_at INTEGER NOT NULL);`);
  }

  close() {
    this.db.close();
  }

  createUser({ email, username, password, emailVerified = false, kdfSalt }) {
    const id = crypto.randomUUID();
    const salt = crypto.randomBytes(16).toString('hex');
    this.db
      .prepare(`INSERT INTO users (id, email, username, password_salt, password_hash, kdf_salt, email_verified,
                created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)`)
      .run(id, email, username ?? null, salt, hashPassword(password, salt),
           kdfSalt ?? crypto.randomBytes(16).toString('hex'), emailVerified ? 1 : 0, Date.now());
    return this.userById(id);
  }

  userById(id) {
    return this.db.prepare('SELECT * FROM users WHERE id = ?').get(id);
  }

  userByEmail(email) {
    return this.db.prepare('SELECT * FROM users WHERE email = ?').get(email);
  }

  userByName(username) {
    return this.db.prepare('SELECT * FROM users WHERE username = ?').get(username);
  }

  users() {
    return this.db.prepare('SELECT * FROM users ORDER BY created_at').all();
  }

  passwordMatches(user, password) {
    const given = Buffer.from(hashPassword(password, user.password_salt), 'hex');
    return crypto.timingSafeEqual(given, Buffer.from(user.password_hash, 'hex'));
  }

  setPassword(userId, password, kdfSalt) {
    const salt = crypto.randomBytes(16).toString('hex');
    this.db.prepare('UPDATE users SET password_salt = ?, password_hash = ?, kdf_salt = ? WHERE id = ?')
      .run(salt, hashPassword(password, salt), kdfSalt, userId);
  }

  deleteUser(userId) {
    this.db.transaction(() => {
      for (const table of ['tokens', 'outbox', 'blobs']) this.db.prepare(`DELETE FROM ${table} WHERE user_id = ?`).run(userId);
      this.db.prepare('DELETE FROM users WHERE id = ?').run(userId);
    })();
  }

  issueToken(userId) {
    const token = crypto.randomBytes(32).toString('base64');  // "+", "/" and "=" on purpose: callers must escape
    this.db.prepare('INSERT INTO tokens (token_hash, user_id, created_at) VALUES (?, ?, ?)')
      .run(sha256(token), userId, Date.now());
    return token;
  }

  // {user} for a live token, {revoked: true} for a revoked one, null for one never issued.
  tokenOwner(token) {
    const row = this.db.prepare('SELECT * FROM tokens WHERE token_hash = ?').get(sha256(token));
    if (!row) return null;
    if (row.revoked_at !== null) return { revoked: true };
    const user = this.userById(row.user_id);
    return user ? { user } : null;
  }

  revokeToken(token) {
    return this.db.prepare('UPDATE tokens SET revoked_at = ? WHERE token_hash = ? AND revoked_at IS NULL')
      .run(Date.now(), sha256(token)).changes;
  }

  revokeUserTokens(userId) {
    return this.db.prepare('UPDATE tokens SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL')
      .run(Date.now(), userId).changes;
  }

  mailCode(user) {
    const code = String(crypto.randomInt(0, 1_000_000)).padStart(6, '0');
    this.db.prepare('UPDATE outbox SET used = 1 WHERE user_id = ?').run(user.id);
    this.db.prepare('INSERT INTO outbox (user_id, email, code, created_at) VALUES (?, ?, ?, ?)')
      .run(user.id, user.email, code, Date.now());
    return code;
  }

  useCode(userId, code) {
    const row = this.db.prepare('SELECT * FROM outbox WHERE user_id = ? AND used = 0 ORDER BY id DESC LIMIT 1')
      .get(userId);
    if (!row || row.code !== code) return false;
    this.db.transaction(() => {
      this.db.prepare('UPDATE outbox SET used = 1 WHERE id = ?').run(row.id);
      this.db.prepare('UPDATE users SET email_verified = 1 WHERE id = ?').run(userId);
    })();
    return true;
  }

  outbox() {
    return this.db.prepare('SELECT email, code, used FROM outbox ORDER BY id').all();
  }

  blob(userId) {
    return this.db.prepare('SELECT version, blob FROM blobs WHERE user_id = ?').get(userId) ?? { version: 0, blob: '' };
  }

  putBlob(userId, version, blob) {
    this.db.prepare(`INSERT INTO blobs (user_id, version, blob, updated_at) VALUES (?, ?, ?, ?)
                     ON CONFLICT (user_id) DO UPDATE SET version = excluded.version, blob = excluded.blob,
                     updated_at = excluded.updated_at`).run(userId, version, blob, Date.now());
  }
}
