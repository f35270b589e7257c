// The installer tells that kelvara-system is running by its main window's Win32 class (StopIfRunning in
// host/windows/NSIS.template.in). The class in the script CPack generated must be the one the program registers:
// otherwise an install or uninstall would go ahead over a running copy. Asked of Windows under Wine, with the
// program's window up (the build whose view shows nothing keeps it up without a runtime).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { waitFor, TITLE } from '../lib/desktop.mjs';
import { wine, launch, windowsNamed, endPrograms } from './wine-program.mjs';

const SCRIPT = process.env.KELVARA_NSIS_SCRIPT;
const FIND_WINDOW = process.env.KELVARA_FIND_WINDOW_EXE;
const PROGRAM = process.env.KELVARA_SYSTEM_FAKE_VIEW_EXE;
const skip = !(SCRIPT && FIND_WINDOW && PROGRAM) && 'no installer script given (the windows-window-class test gives it)';

const found = (windowClass) => wine(FIND_WINDOW, windowClass).then(() => true, () => false);

test('the installer looks for the window class the program registers', { skip, timeout: 120000 }, async () => {
  const script = readFileSync(SCRIPT, 'utf8');
  assert.match(script, /^ {2}FindWindow \$0 "\$\{WINDOW_CLASS\}"$/m, 'the running check looks by WINDOW_CLASS');
  const windowClass = /^!define WINDOW_CLASS "([^"$]+)"$/m.exec(script)?.[1];
  assert.ok(windowClass, 'WINDOW_CLASS is a class name in the generated script');

  assert.equal(await found(windowClass), false, `no window of class ${windowClass} before the program starts`);
  const launched = launch(PROGRAM);
  try {
    await waitFor(() => windowsNamed(TITLE), { what: 'the program\'s window' });
    assert.equal(await found(windowClass), true, `a window of class ${windowClass} while the program runs`);
    assert.equal(await found(`${windowClass}-not`), false, 'find-window tells classes apart');
  } finally {
    await endPrograms(launched);
  }
});
