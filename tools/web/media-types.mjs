// The Content-Type of a file by its extension ('.png': 'image/png'), from the table the program's content server
// is built from (host/src/content/media-types.json): its extensions, the types it tells by signature, and the web
// edition's own files. Every text file of ours is UTF-8, and a plain file server has no other way to say so.
import fs from 'node:fs';

const table = JSON.parse(fs.readFileSync(new URL('../../host/src/content/media-types.json', import.meta.url), 'utf8'));

export const TYPES = Object.fromEntries(
  Object.entries({ ...table.extensions, ...table.signatures, ...table.webEdition }).map(([extension, type]) => [
    `.${extension}`,
    type.startsWith('text/') ? `${type}; charset=utf-8` : type,
  ]),
);
