// The release's signatures (tools/release/sign.sh), with a certificate authority and a code-signing certificate
// made for this run alone: the packages made again with KELVARA_SIGN_PKCS12 set carry a signed program, a signed
// installer and, inside it, a signed uninstaller; each verifies against that authority, and a signed file
// changed afterwards does not. The loader keeps the signature it came with: it is shipped unchanged.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { promisify } from 'node:util';
import os from 'node:os';
import path from 'node:path';
import { waitFor } from '../lib/desktop.mjs';
import { installed, skipped } from '../lib/skips.mjs';

const run = promisify(execFile);
const CPACK_CONFIG = process.env.KELVARA_CPACK_CONFIG;
const LOADER = process.env.KELVARA_WEBVIEW2_LOADER;
const SESSION = process.env.KELVARA_WINE_SESSION;
// The whole folder is run by the program's test too, which makes no packages.
const skip = !CPACK_CONFIG ? 'no packages given (the windows-signing test gives them)'
  : !installed('osslsigncode') ? skipped('Windows signatures', 'no osslsigncode (apt-get install osslsigncode)')
    : false;

let dir, signedZip, signedSetup, unpacked;
const ca = () => path.join(dir, 'ca.crt');

async function verify(file) {
  return run('osslsigncode', ['verify', '-CAfile', ca(), '-in', file]).then(() => true, () => false);
}

async function openssl(...args) {
  await run('openssl', args, { cwd: dir });
}

before(async () => {
  if (skip) return;
  dir = mkdtempSync(path.join(os.tmpdir(), 'kelvara-signing-'));
  // An authority, and a code-signing certificate it issued, packed with its key under a password.
  await openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=Kelvara test authority',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign',
    '-keyout', 'ca.key', '-out', 'ca.crt');
  await openssl('req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=Kelvara test publisher', '-keyout',
    'signer.key', '-out', 'signer.csr');
  writeFileSync(path.join(dir, 'signer.ext'),
    'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n');
  await openssl('x509', '-req', '-in', 'signer.csr', '-CA', 'ca.crt', '-CAkey', 'ca.key', '-CAcreateserial',
    '-days', '2', '-extfile', 'signer.ext', '-out', 'signer.crt');
  writeFileSync(path.join(dir, 'password'), 'a password for this run\n');
  await openssl('pkcs12', '-export', '-inkey', 'signer.key', '-in', 'signer.crt', '-passout', 'file:password',
    '-out', 'signer.p12');

  const out = path.join(dir, 'packages');
  await run(process.env.KELVARA_CPACK ?? 'cpack', ['--config', CPACK_CONFIG, '-B', out], {
    env: { ...process.env, KELVARA_SIGN_PKCS12: path.join(dir, 'signer.p12'),
      KELVARA_SIGN_PASSWORD_FILE: path.join(dir, 'password') },
    maxBuffer: 16 * 1024 * 1024,
  });
  const made = readdirSync(out).map((name) => path.join(out, name));
  signedZip = made.find((file) => file.endsWith('-win64.zip'));
  signedSetup = made.find((file) => file.endsWith('-setup.exe'));
  unpacked = path.join(dir, 'zip');
  await run('unzip', ['-q', '-o', signedZip, '-d', unpacked]);
});

after(() => { if (dir) rmSync(dir, { recursive: true, force: true }); });

test('the program in the zip and the installer verify against the authority; the loader is the SDK\'s own',
  { skip, timeout: 120000 }, async () => {
    assert.ok(await verify(path.join(unpacked, 'kelvara-system.exe')), 'kelvara-system.exe');
    assert.ok(await verify(signedSetup), path.basename(signedSetup));
    assert.ok(readFileSync(path.join(unpacked, 'WebView2Loader.dll')).equals(readFileSync(LOADER)));
  });

test('a signed file changed after signing no longer verifies', { skip }, async () => {
  for (const signed of [path.join(unpacked, 'kelvara-system.exe'), signedSetup]) {
    const bytes = readFileSync(signed);
    bytes[Math.floor(bytes.length / 2)] ^= 0xff;
    const changed = path.join(dir, `changed-${path.basename(signed)}`);
    writeFileSync(changed, bytes);
    assert.equal(await verify(changed), false, path.basename(signed));
  }
});

test('the installer puts a signed uninstaller in place', { skip, timeout: 180000 }, async () => {
  const wine = (...args) => run(path.join(path.dirname(new URL(import.meta.url).pathname), 'wine-session.sh'),
    ['run', SESSION, ...args]);
  const key = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\com.orvane.kelvarasystem';
  await wine(signedSetup, '/S', '/D=C:\\kelvara-signing');
  try {
    const uninstaller = path.join(SESSION, 'prefix', 'drive_c', 'kelvara-signing', 'uninstall.exe');
    assert.ok(await verify(uninstaller), 'uninstall.exe');
  } finally {
    // Removed again, so the packages' own test starts from no install at all. The uninstaller runs from a copy
    // of itself and returns at once; its last step removes the entry.
    await wine('C:\\kelvara-signing\\uninstall.exe', '/S');
    await waitFor(() => wine('reg', 'query', key).then(() => false, () => true),
      { timeout: 60000, interval: 250, what: 'the uninstaller to remove its entry' });
  }
});
