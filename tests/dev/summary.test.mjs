// The summary that ends `tools/dev test`, however the run ends: tools/dev runs in a copy of its own (no git clone,
// so no release is made) with stand-ins for the commands it calls (the package query, npm, cmake and ctest), each
// told by the case what to do. A run that failed says which step failed, why and where its log is, which steps
// did not run and why, and its closing count never says 0 failed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// The stand-ins. Each reads what to do from STANDIN_* variables set by the case.
const STANDINS = {
  // Every package is installed: the run touches no package source.
  'dpkg-query': String.raw`#!/usr/bin/env bash
format='${'$'}{Status}'
names=()
while [ "$#" -gt 0 ]; do
  case $1 in
    -f=*|--showformat=*) format=${'$'}{1#*=} ;;
    -f|--showformat) shift; format=$1 ;;
    -*) ;;
    *) names+=("$1") ;;
  esac
  shift
done
for name in "${'$'}{names[@]}"; do
  line=${'$'}{format//'${'$'}{Status}'/install ok installed}
  line=${'$'}{line//'${'$'}{db:Status-Abbrev}'/ii }
  line=${'$'}{line//'${'$'}{db:Status-Status}'/installed}
  line=${'$'}{line//'${'$'}{Package}'/$name}
  printf "$line"
done
`,
  'apt-get': '#!/bin/sh\necho "apt-get: not here" >&2\nexit 100\n',
  'apt-cache': '#!/bin/sh\necho "apt-cache: not here" >&2\nexit 100\n',
  node: '#!/bin/sh\nexit 0\n',
  npm: String.raw`#!/bin/sh
if [ -n "$STANDIN_NPM_FAILS" ]; then echo "npm error code EJSONPARSE"; exit 1; fi
echo "added 3 packages"
`,
  // cmake fails where STANDIN_CMAKE_FAILS names its command line, with a compiler's kind of message.
  cmake: String.raw`#!/bin/sh
case " $* " in
  *"$STANDIN_CMAKE_FAILS"*)
    if [ -n "$STANDIN_CMAKE_FAILS" ]; then
      echo "host/src/shell/win32/dpi.cpp:69:1: error: expected unqualified-id" >&2
      exit 2
    fi ;;
esac
echo "cmake $*"
`,
  // ctest writes a JUnit record of STANDIN_<PRESET>_CASES ("run:name fail:name ..."), or none at all.
  ctest: String.raw`#!/usr/bin/env bash
preset='' record=''
while [ "$#" -gt 0 ]; do
  case $1 in --preset) preset=$2; shift ;; --output-junit) record=$2; shift ;; esac
  shift
done
var="STANDIN_${'$'}{preset^^}_CASES"
cases=${'$'}{!var:-}
[ "$cases" != none ] || exit 8
# "interrupt": the run is ended (as by a TERM from outside) while its tests run.
if [ "$cases" = interrupt ]; then kill -TERM "$PPID"; exit 143; fi
failed=0
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<testsuite name="x" tests="0" failures="0" disabled="0" skipped="0" time="0">'
  for case in $cases; do
    status=${'$'}{case%%:*} name=${'$'}{case#*:}
    case $status in
      run) echo "<testcase name=\"$name\" classname=\"$name\" time=\"1.5\" status=\"run\"/>" ;;
      fail) failed=1; echo "<testcase name=\"$name\" classname=\"$name\" time=\"2.5\" status=\"fail\"><failure message=\"\"/></testcase>" ;;
      skip) echo "<testcase name=\"$name\" classname=\"$name\" time=\"0.1\" status=\"notrun\"><skipped message=\"SKIP_RETURN_CODE=77\"/></testcase>" ;;
    esac
  done
  echo '</testsuite>'
} >"$record"
echo "ctest --preset $preset"
exit $((failed * 8))
`,
};

function devCopy(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvara-dev-summary-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.mkdirSync(path.join(dir, 'tools'));
  fs.copyFileSync(path.join(ROOT, 'tools/dev'), path.join(dir, 'tools/dev'));
  fs.chmodSync(path.join(dir, 'tools/dev'), 0o755);
  const bin = path.join(dir, 'bin');
  fs.mkdirSync(bin);
  for (const [name, text] of Object.entries(STANDINS)) fs.writeFileSync(path.join(bin, name), text, { mode: 0o755 });
  return { dir, bin };
}

function runTest(t, standins) {
  const { dir, bin } = devCopy(t);
  const env = { ...process.env, PATH: `${bin}:${process.env.PATH}`, TMPDIR: dir, KELVARA_WEBVIEW2_SDK_DIR: dir,
    STANDIN_LINUX_CASES: 'run:unit-a run:page-b', STANDIN_WINDOWS_CASES: 'run:windows-c', ...standins };
  delete env.CI;
  delete env.KELVARA_SKIP_LOG;
  const run = spawnSync(path.join(dir, 'tools/dev'), ['test'], { env, encoding: 'utf8', cwd: dir, timeout: 60000 });
  const summary = run.stdout.slice(run.stdout.lastIndexOf('== Summary of tools/dev test =='));
  const lines = summary.trimEnd().split('\n');
  const stepLine = (name) => lines.find((line) => line.startsWith(`  ${name}: `)) ?? `(no line for ${name})`;
  return { run, summary, lines, stepLine };
}

test('a run that passes: every step passed, the skipped test said, the count closing it', (t) => {
  const { run, lines, stepLine } = runTest(t, { STANDIN_WINDOWS_CASES: 'run:windows-c skip:windows-d' });
  assert.equal(run.status, 0, run.stdout + run.stderr);
  for (const name of ['Debian packages', 'npm packages', 'Linux configure', 'Linux build', 'Linux tests',
    'Windows configure', 'Windows build', 'Windows tests']) {
    assert.match(stepLine(name), /: passed \(\d+ s\)$/, name);
  }
  assert.match(stepLine('the release twice'), /not run, this copy is not a git clone/);
  assert.match(lines.join('\n'), /The ten slowest tests:\n +2\.5 s|The ten slowest tests:\n +1\.5 s/);
  assert.equal(lines.at(-1), 'tests: 3 passed, 0 failed, 1 skipped');
});

test('a run that fails says where and why, and counts it', async (t) => {
  const cases = [
    { what: 'the Windows build fails', standins: { STANDIN_CMAKE_FAILS: '--build --preset windows' },
      failed: 'Windows build', why: /exit status 2, first error: host\/src\/shell\/win32\/dpi\.cpp:69:1: error: expected/,
      notRun: { 'Windows tests': 'the Windows build failed' }, passed: ['Linux tests'], count: 'tests: 2 passed, 1 failed' },
    { what: 'the Linux configure fails', standins: { STANDIN_CMAKE_FAILS: '--preset linux -DBUILD_TESTING=ON' },
      failed: 'Linux configure', why: /exit status 2/,
      notRun: { 'Linux build': 'the Linux configure failed', 'Linux tests': 'the Linux configure failed' },
      passed: ['Windows tests'], count: 'tests: 1 passed, 1 failed' },
    { what: 'npm ci fails before anything is built', standins: { STANDIN_NPM_FAILS: '1' },
      failed: 'npm packages', why: /exit status 1/,
      notRun: { 'Linux configure': 'the run ended when npm packages failed',
        'Windows tests': 'the run ended when npm packages failed' },
      passed: ['Debian packages'], count: 'tests: 0 passed, 1 failed' },
    { what: 'a test fails', standins: { STANDIN_LINUX_CASES: 'run:unit-a fail:page-b run:page-c' },
      failed: 'Linux tests', why: /1 of 3 tests failed: page-b/, notRun: {}, passed: ['Windows tests'],
      count: 'tests: 3 passed, 1 failed' },
    { what: 'ctest writes no record', standins: { STANDIN_WINDOWS_CASES: 'none' },
      failed: 'Windows tests', why: /wrote no record of its tests \(exit status 8\)/, notRun: {},
      passed: ['Linux tests'], count: 'tests: 2 passed, 1 failed' },
    { what: 'the run is ended while the tests run', standins: { STANDIN_LINUX_CASES: 'interrupt' },
      failed: 'Linux tests', why: /exit status 143/,
      notRun: { 'Windows configure': 'the run ended when Linux tests failed' },
      passed: ['Linux build'], count: 'tests: 0 passed, 1 failed' },
  ];
  for (const { what, standins, failed, why, notRun, passed, count } of cases) {
    await t.test(what, (t) => {
      const { run, lines, stepLine } = runTest(t, standins);
      assert.notEqual(run.status, 0);
      const line = stepLine(failed);
      assert.match(line, /: FAILED after \d+ s: /);
      assert.match(line, why);
      const log = line.match(/; log: (\S+)$/)?.[1];
      assert.ok(log && fs.existsSync(log), `the failed step names its log: ${line}`);
      for (const [name, reason] of Object.entries(notRun)) assert.equal(stepLine(name), `  ${name}: not run, ${reason}`);
      for (const name of passed) assert.match(stepLine(name), /: passed/, name);
      assert.equal(lines.at(-1), count);
    });
  }
});
