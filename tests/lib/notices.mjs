// Whether a shipped program's notices cover what went into it: the GNU linker's map (-Map) says which files it
// linked, a committed table (host/<platform>/linked-notices.txt) which notice covers each, and the notices
// document must have that notice.

// A file's name, whichever system's path it came with.
const fileName = (file) => file.split(/[\\/]/).pop();

// The file names of what the linker put into the program: every archive it took a member from (the map's first
// list, "Archive member included ...": archive(member) from the first column, then what it was taken for, on the
// same line when that fits) and every object file it loaded whole from the toolchain (LOAD lines with a full
// path; the build's own objects come by paths relative to the build folder). Shared libraries are not in the
// program, so not here (the next list, "As-needed library included ...", has them in the same form).
export function linkedFiles(map) {
  const files = new Set();
  const start = map.indexOf('Archive member included to satisfy reference by file (symbol)');
  const nextList = /^(?:Merging program|As-needed library|Allocating common|Discarded input|Memory Configuration)/m;
  const members = start < 0 ? '' : map.slice(start).split(nextList)[0];
  for (const [, archive] of members.matchAll(/^(\S[^(\n]*?\.a)\(/gm)) files.add(fileName(archive));
  const toolchainObjects = /^LOAD ((?:\/|[A-Za-z]:[\\/]).+\.o(?:bj)?)\s*$/gm;
  for (const [, object] of map.matchAll(toolchainObjects)) files.add(fileName(object));
  return files;
}

// The table's rows in order: a file name pattern (* any characters) and the notice that covers it, or null for
// "-" (a file that needs none: ours, or one that only names what the program calls in the system).
export function readTable(text) {
  return text.split(/\r?\n/).filter((line) => line.trim() && !line.startsWith('#')).map((line) => {
    const [, pattern, notice] = /^(\S+)\s+(.+?)\s*$/.exec(line);
    const match = new RegExp(`^${pattern.replace(/[.+?^${}()|[\]\\]/g, '\\$&').replaceAll('*', '.*')}$`);
    return { pattern, match, notice: notice.startsWith('-') ? null : notice };
  });
}

// One line for each file without a notice: none in the table, or one the notices document does not have.
export function uncovered(files, table, notices) {
  const problems = [];
  for (const file of [...files].sort()) {
    const row = table.find(({ match }) => match.test(file));
    if (!row) problems.push(`${file}: no row in the table`);
    else if (row.notice !== null && !notices.has(row.notice)) problems.push(`${file}: no notice "${row.notice}"`);
  }
  return problems;
}
