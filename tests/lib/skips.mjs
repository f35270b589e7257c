// Checks left out for a missing tool, told to the run's summary: tools/dev test sets KELVARA_SKIP_LOG to a file
// and repeats its lines at the end, where nobody misses them.
import { appendFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';

// The reason to give node's test `skip` option, written down once per run for the summary.
export function skipped(what, why) {
  if (process.env.KELVARA_SKIP_LOG) appendFileSync(process.env.KELVARA_SKIP_LOG, `${what}: not tested, ${why}\n`);
  return why;
}

export function installed(command) {
  try {
    execFileSync('sh', ['-c', 'command -v "$1"', 'sh', command], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}
