// The application icon: a rounded slate-blue tile with a five-by-five grid of raised blocks joined by
// fine circuit traces; four blocks are sunk into the tile, each with a dot at its centre, and the
// middle block recedes like a tunnel. One artwork, drawn at three levels of detail: the full drawing
// from 64 px up, a pixel-aligned block grid at 24 to 48 px, and only the inner three-by-three
// (the sunk blocks around the tunnel) at 16 px, where a finer grid turns to mush.

const SUNK = new Set(['1,1', '1,3', '3,1', '3,3']);
const TUNNEL = '2,2';

const COLOURS = {
  tileTop: '#7288b0',
  tileBottom: '#46577a',
  tileEdge: '#34425e',
  blockLight: '#b7c6e0',
  blockFace: '#93a6c9',
  blockShade: '#2f3b55',
  sunkTop: '#2e3a53',
  sunkBottom: '#4f6088',
  dot: '#e4ecf8',
  trace: '#c9d6ee',
  tunnel: ['#5b6d93', '#43537a', '#2f3c5a', '#1d2639'],
};

const defs = `
  <defs>
    <linearGradient id="tile" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="${COLOURS.tileTop}"/><stop offset="1" stop-color="${COLOURS.tileBottom}"/>
    </linearGradient>
    <linearGradient id="face" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="${COLOURS.blockLight}"/><stop offset="1" stop-color="${COLOURS.blockFace}"/>
    </linearGradient>
    <linearGradient id="sunk" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="${COLOURS.sunkTop}"/><stop offset="1" stop-color="${COLOURS.sunkBottom}"/>
    </linearGradient>
    <radialGradient id="sheen" cx="0.3" cy="0.2" r="0.9">
      <stop offset="0" stop-color="#ffffff" stop-opacity="0.22"/><stop offset="1" stop-color="#ffffff" stop-opacity="0"/>
    </radialGradient>
  </defs>`;

// Circuit traces in the 256-unit drawing: polylines along the gaps between blocks, each ending in a pad.
// Gap centre lines lie at 72.5, 109.5, 146.5 and 183.5; the outer channels at 31 and 225.
const TRACES = [
  [[31, 54], [31, 72.5], [72.5, 72.5], [72.5, 91]],
  [[109.5, 31], [109.5, 54], [128, 54]],
  [[146.5, 31], [146.5, 72.5], [183.5, 72.5]],
  [[225, 90], [183.5, 90], [183.5, 109.5], [165, 109.5]],
  [[31, 146.5], [54, 146.5], [54, 183.5], [72.5, 183.5]],
  [[109.5, 225], [109.5, 183.5], [91, 183.5]],
  [[225, 165], [200, 165], [200, 146.5], [183.5, 146.5]],
  [[146.5, 225], [146.5, 200], [183.5, 200], [183.5, 183.5]],
  [[72.5, 128], [91, 128]],
  [[165, 128], [183.5, 128], [183.5, 120]],
  [[31, 109.5], [72.5, 109.5]],
  [[128, 183.5], [146.5, 183.5], [146.5, 165]],
];

// `tile: false` leaves out the rounded tile, for a drawing that brings its own background.
function fullArt({ traces, tile = true }) {
  const parts = [];
  if (tile) {
    parts.push('<rect x="6" y="6" width="244" height="244" rx="54" fill="url(#tile)"/>');
    parts.push(`<rect x="7.5" y="7.5" width="241" height="241" rx="52.5" fill="none" stroke="${COLOURS.tileEdge}" stroke-width="3"/>`);
    parts.push('<rect x="6" y="6" width="244" height="244" rx="54" fill="url(#sheen)"/>');
  }
  if (traces) {
    const w = traces;
    for (const line of TRACES) {
      const pts = line.map(([x, y]) => `${x},${y}`).join(' ');
      parts.push(`<polyline points="${pts}" fill="none" stroke="${COLOURS.trace}" stroke-opacity="0.75" stroke-width="${w}" stroke-linejoin="round" stroke-linecap="round"/>`);
      for (const [x, y] of [line[0], line[line.length - 1]]) {
        parts.push(`<circle cx="${x}" cy="${y}" r="${w * 1.9}" fill="${COLOURS.trace}" fill-opacity="0.9"/>`);
      }
    }
  }
  const size = 28;
  for (let row = 0; row < 5; row++) {
    for (let col = 0; col < 5; col++) {
      const x = 40 + col * 37;
      const y = 40 + row * 37;
      const key = `${row},${col}`;
      if (key === TUNNEL) {
        // Nested frames shrinking towards a dark core, joined at the corners: a shaft into the tile.
        const steps = [[0, 28], [4, 20], [7.5, 13], [10.5, 7]];
        steps.forEach(([inset, s], i) => {
          parts.push(`<rect x="${x + inset}" y="${y + inset}" width="${s}" height="${s}" rx="${Math.max(1, 5 - i * 1.3)}" fill="${COLOURS.tunnel[i]}"/>`);
        });
        parts.push(`<path d="M${x} ${y}L${x + 10.5} ${y + 10.5}M${x + 28} ${y}L${x + 17.5} ${y + 10.5}M${x} ${y + 28}L${x + 10.5} ${y + 17.5}M${x + 28} ${y + 28}L${x + 17.5} ${y + 17.5}" stroke="${COLOURS.blockLight}" stroke-opacity="0.45" stroke-width="1.2"/>`);
        parts.push(`<rect x="${x - 1}" y="${y - 1}" width="30" height="30" rx="5.5" fill="none" stroke="${COLOURS.blockShade}" stroke-width="2"/>`);
      } else if (SUNK.has(key)) {
        parts.push(`<rect x="${x}" y="${y}" width="${size}" height="${size}" rx="5" fill="url(#sunk)"/>`);
        parts.push(`<path d="M${x + 2} ${y + size - 1}H${x + size - 3}Q${x + size - 1} ${y + size - 1} ${x + size - 1} ${y + size - 3}V${y + 2}" fill="none" stroke="${COLOURS.blockLight}" stroke-opacity="0.6" stroke-width="1.5"/>`);
        parts.push(`<circle cx="${x + 14}" cy="${y + 14}" r="4" fill="${COLOURS.dot}"/>`);
      } else {
        parts.push(`<rect x="${x + 1.5}" y="${y + 3}" width="${size}" height="${size}" rx="5" fill="${COLOURS.blockShade}" fill-opacity="0.85"/>`);
        parts.push(`<rect x="${x}" y="${y}" width="${size}" height="${size}" rx="5" fill="url(#face)"/>`);
        parts.push(`<path d="M${x + 2} ${y + size - 4}V${y + 5}Q${x + 2} ${y + 2} ${x + 5} ${y + 2}H${x + size - 4}" fill="none" stroke="#ffffff" stroke-opacity="0.55" stroke-width="1.5" stroke-linecap="round"/>`);
      }
    }
  }
  return parts.join('\n  ');
}

// Crisp block grid for small sizes, in whole pixels of the target size.
function pixelArt(size, { cells, block, gap, start, radius }) {
  const parts = [];
  parts.push(`<rect x="0" y="0" width="${size}" height="${size}" rx="${radius}" fill="url(#tile)"/>`);
  parts.push(`<rect x="0.5" y="0.5" width="${size - 1}" height="${size - 1}" rx="${radius - 0.5}" fill="none" stroke="${COLOURS.tileEdge}" stroke-width="1"/>`);
  const offset = (5 - cells) / 2;
  for (let row = 0; row < cells; row++) {
    for (let col = 0; col < cells; col++) {
      const key = `${row + offset},${col + offset}`;
      const x = start + col * (block + gap);
      const y = start + row * (block + gap);
      if (key === TUNNEL) {
        parts.push(`<rect x="${x}" y="${y}" width="${block}" height="${block}" fill="${COLOURS.tunnel[1]}"/>`);
        const inner = block >= 4 ? 1 : 0.5;
        parts.push(`<rect x="${x + inner}" y="${y + inner}" width="${block - 2 * inner}" height="${block - 2 * inner}" fill="${COLOURS.tunnel[3]}"/>`);
      } else if (SUNK.has(key)) {
        parts.push(`<rect x="${x}" y="${y}" width="${block}" height="${block}" fill="${COLOURS.sunkTop}"/>`);
        const d = block % 2 === 0 ? 2 : 1;
        const c = (block - d) / 2;
        parts.push(`<rect x="${x + c}" y="${y + c}" width="${d}" height="${d}" fill="${COLOURS.dot}"/>`);
      } else {
        parts.push(`<rect x="${x}" y="${y}" width="${block}" height="${block}" fill="${COLOURS.blockFace}"/>`);
        parts.push(`<rect x="${x}" y="${y}" width="${block}" height="1" fill="${COLOURS.blockLight}"/>`);
        if (block >= 6) parts.push(`<rect x="${x}" y="${y + block - 1}" width="${block}" height="1" fill="${COLOURS.blockShade}" fill-opacity="0.6"/>`);
      }
    }
  }
  return parts.join('\n  ');
}

export function iconSvg(size) {
  let body;
  let viewBox = `0 0 ${size} ${size}`;
  if (size <= 16) {
    body = pixelArt(size, { cells: 3, block: 4, gap: 1, start: 1, radius: 3 });
  } else if (size <= 24) {
    body = pixelArt(size, { cells: 5, block: 3, gap: 1, start: 3, radius: 5 });
  } else if (size <= 32) {
    body = pixelArt(size, { cells: 5, block: 4, gap: 1, start: 4, radius: 7 });
  } else if (size <= 48) {
    body = pixelArt(size, { cells: 5, block: 6, gap: 2, start: 5, radius: 10 });
  } else {
    viewBox = '0 0 256 256';
    body = fullArt({ traces: size >= 64 ? Math.max(1.2, (256 / size) * 0.9) : 0 });
  }
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="${viewBox}">${defs}
  ${body}
</svg>
`;
}

// The drawn part reaches at most 125 units from the centre of the 256-unit drawing (the corner blocks' rounded
// corners with their shade); a maskable icon must keep everything inside the circle of 40 % of its size that
// every system's mask leaves whole, 102.4 units, so the drawing is scaled by 0.8 (100 units).
const MASKABLE_SCALE = 0.8;

// The icon for systems that cut their own shape out of it (a circle, a rounded square): the tile's colours
// run to every edge and the block grid sits inside the safe circle.
export function maskableIconSvg(size) {
  const offset = 128 * (1 - MASKABLE_SCALE);
  const traces = Math.max(1.2, (256 / (size * MASKABLE_SCALE)) * 0.9);
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 256 256">${defs}
  <rect x="0" y="0" width="256" height="256" fill="url(#tile)"/>
  <rect x="0" y="0" width="256" height="256" fill="url(#sheen)"/>
  <g transform="translate(${offset} ${offset}) scale(${MASKABLE_SCALE})">
  ${fullArt({ traces, tile: false })}
  </g>
</svg>
`;
}
