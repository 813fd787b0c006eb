// The console page: the overview refreshes itself every two seconds; the log
// is asked for page by page, newest first, with the filters of the form.
'use strict';

const REFRESH_MS = 2000;
const LOG_PAGE = 100;
const LEVELS = ['info', 'warning', 'error', 'note'];

function cell(row, text, className) {
  const td = row.insertCell();
  td.textContent = text;
  if (className) td.className = className;
  return td;
}

function bytes(n) {
  const units = ['B', 'KiB', 'MiB', 'GiB', 'TiB'];
  let i = 0;
  while (n >= 1024 && i < units.length - 1) { n /= 1024; i++; }
  return (i === 0 ? n : n.toFixed(1)) + ' ' + units[i];
}

function showServers(servers) {
  const body = document.querySelector('#servers tbody');
  body.replaceChildren();
  document.getElementById('no-servers').hidden = servers.length > 0;
  for (const s of servers) {
    const row = body.insertRow();
    row.dataset.server = s.server;
    cell(row, s.server);
    cell(row, s.loggedIn ? 'logged in' : 'offline', s.loggedIn ? 'ok' : 'bad');
    cell(row, s.backingUp ? 'backing up' : 'idle');
    cell(row, s.day || '-');
    cell(row, s.daysBehind === null ? '-' : String(s.daysBehind), s.daysBehind > 0 ? 'behind' : '');
    cell(row, s.channel ? s.channel + (s.channelName ? ' ' + s.channelName : '') : '-');
    cell(row, s.piece ? s.piece + ' (' + s.percent + ' %)' : '-');
    cell(row, s.bytesPerSecond ? bytes(s.bytesPerSecond) + '/s' : '-');
    cell(row, String(s.piecesDone));
    cell(row, String(s.piecesFailed), s.piecesFailed > 0 ? 'bad' : '');
    const offsite = cell(row, s.offsite + (s.offsiteQueued ? ' (' + s.offsiteQueued + ')' : ''),
      'offsite-' + s.offsite);
    if (s.offsiteError) offsite.title = s.offsiteError;
    const last = cell(row, s.lastPiece || '-', 'last-piece');
    if (s.lastPiece) {
      const where = document.createElement('div');
      where.className = 'muted';
      where.textContent = s.lastPieceChannel + ' \u00b7 ' + s.lastPieceTime;
      last.append(where);
    }
    cell(row, s.lastError || '', 'error');
  }
}

function showDrives(drives) {
  const box = document.getElementById('drives');
  box.replaceChildren();
  for (const d of drives) {
    const div = document.createElement('div');
    div.className = 'drive';
    const title = document.createElement('strong');
    title.textContent = d.letter + ':';
    div.append(title, ' ');
    if (!d.present) {
      div.append('not present');
    } else {
      const used = d.totalBytes - d.freeBytes;
      div.append(bytes(used) + ' of ' + bytes(d.totalBytes) + ' used');
      const bar = document.createElement('progress');
      bar.max = d.totalBytes || 1;
      bar.value = used;
      div.append(bar);
    }
    box.append(div);
  }
}

async function refreshOverview() {
  try {
    const answer = await fetch('/api/overview', { cache: 'no-store' });
    if (answer.ok) {
      const overview = await answer.json();
      showServers(overview.servers);
      showDrives(overview.drives);
      document.getElementById('updated').textContent =
        'updated ' + new Date(overview.now * 1000).toLocaleTimeString();
    }
  } catch (e) {
    document.getElementById('updated').textContent = 'not reachable';
  }
  setTimeout(refreshOverview, REFRESH_MS);
}

const CELL = 18;
const LABEL = 84;
const TOP = 16;
const COLOURS = {
  held: '#2e9e57', offsite: '#2f6fd6', missing: '#d0342c', none: '#e3e8ee',
  released: '#c3ccd6', releasedLine: '#8795a6', text: '#4a5a6c',
};

// One hour's square: green where the tree holds pieces of it, red where the
// missed pieces lack it, striped grey on a day the disks' cleanup released,
// blue along its foot where the offsite copy holds it (all blue when only
// the copy does).
function drawHour(g, x, y, marks) {
  const size = CELL - 3;
  if (marks.held) g.fillStyle = COLOURS.held;
  else if (marks.missing) g.fillStyle = COLOURS.missing;
  else if (marks.offsite) g.fillStyle = COLOURS.offsite;
  else if (marks.released) g.fillStyle = COLOURS.released;
  else g.fillStyle = COLOURS.none;
  g.fillRect(x, y, size, size);
  if (marks.released && !marks.held && !marks.missing && !marks.offsite) {
    g.save();
    g.beginPath();
    g.rect(x, y, size, size);
    g.clip();
    g.strokeStyle = COLOURS.releasedLine;
    g.lineWidth = 1.5;
    for (let d = -size; d < size; d += 5) {
      g.beginPath();
      g.moveTo(x + d, y + size);
      g.lineTo(x + d + size, y);
      g.stroke();
    }
    g.restore();
  }
  if (marks.offsite && (marks.held || marks.missing)) {
    g.fillStyle = COLOURS.offsite;
    g.fillRect(x, y + size - 5, size, 5);
  }
}

// One picture per recorder and channel: a line per day, newest on top, a
// square per hour.
function drawCalendar(row, days, released) {
  const canvas = document.createElement('canvas');
  canvas.width = LABEL + 24 * CELL;
  canvas.height = TOP + days.length * CELL;
  canvas.dataset.server = row.server;
  canvas.dataset.channel = row.channel;
  canvas.dataset.cell = String(CELL);
  canvas.dataset.label = String(LABEL);
  canvas.dataset.top = String(TOP);
  const g = canvas.getContext('2d');
  g.font = '12px "DejaVu Sans", sans-serif';
  g.fillStyle = COLOURS.text;
  for (let h = 0; h < 24; h += 3) g.fillText(String(h), LABEL + h * CELL + 1, 12);
  days.forEach((day, i) => {
    const y = TOP + i * CELL;
    g.fillStyle = COLOURS.text;
    g.fillText(day.slice(0, 4) + '-' + day.slice(4, 6) + '-' + day.slice(6), 0, y + 12);
    const held = (row.hours || {})[day] || 0;
    const missing = (row.missing || {})[day] || 0;
    const offsite = (row.offsite || {})[day] || 0;
    for (let h = 0; h < 24; h++) {
      drawHour(g, LABEL + h * CELL + 1, y + 1, {
        held: (held >> h) & 1, missing: (missing >> h) & 1, offsite: (offsite >> h) & 1,
        released: released.has(day),
      });
    }
  });
  return canvas;
}

async function loadCalendar() {
  const answer = await fetch('/api/calendar', { cache: 'no-store' });
  if (!answer.ok) return;
  const calendar = await answer.json();
  const box = document.getElementById('calendar');
  box.replaceChildren();
  for (const row of calendar.rows) {
    const div = document.createElement('div');
    div.className = 'calendar-row';
    const title = document.createElement('h3');
    title.textContent = row.server + ' / ' + row.channel;
    div.append(title, drawCalendar(row, calendar.days, new Set(calendar.released || [])));
    box.append(div);
  }
}

function pieceParts(p) {
  return [p.drive, p.day, p.server, p.channel, p.name].map(encodeURIComponent).join('/');
}

function pieceUrl(p) {
  return '/pieces/' + pieceParts(p);
}

function playUrl(p) {
  return '/play/' + pieceParts(p);
}

function play(url) {
  const player = document.getElementById('player');
  player.hidden = false;
  player.src = url;
  player.play().catch(() => {});
}

async function loadDays() {
  const answer = await fetch('/api/days', { cache: 'no-store' });
  if (!answer.ok) return;
  const select = document.querySelector('#piece-day select');
  select.replaceChildren();
  for (const day of (await answer.json()).days) {
    const option = document.createElement('option');
    option.value = day;
    option.textContent = day.slice(0, 4) + '-' + day.slice(4, 6) + '-' + day.slice(6);
    select.append(option);
  }
  if (select.options.length) loadPieces(select.value);
}

async function loadPieces(day) {
  const answer = await fetch('/api/pieces?day=' + encodeURIComponent(day), { cache: 'no-store' });
  if (!answer.ok) return;
  const body = document.querySelector('#pieces tbody');
  body.replaceChildren();
  for (const p of (await answer.json()).pieces) {
    const row = body.insertRow();
    cell(row, p.drive + ':');
    cell(row, p.server);
    cell(row, p.channel);
    cell(row, p.name);
    cell(row, bytes(p.bytes));
    const actions = row.insertCell();
    const save = document.createElement('a');
    save.href = pieceUrl(p) + '?download=1';
    save.textContent = 'download';
    actions.append(save);
    // A piece behind a stream header plays through the console's remux.
    const button = document.createElement('button');
    button.type = 'button';
    button.className = p.plainMp4 ? 'play' : 'play remuxed';
    button.textContent = 'play';
    button.addEventListener('click', () => play(p.plainMp4 ? pieceUrl(p) : playUrl(p)));
    actions.append(' ', button);
  }
}

let logNext = 0;

async function loadLog(more) {
  const form = document.getElementById('log-filter');
  const params = new URLSearchParams();
  for (const [name, value] of new FormData(form)) if (value) params.append(name, value);
  params.append('limit', String(LOG_PAGE));
  if (more && logNext) params.append('before', String(logNext));
  const body = document.querySelector('#log tbody');
  const problem = document.getElementById('log-error');
  if (!more) body.replaceChildren();
  const answer = await fetch('/api/log?' + params.toString(), { cache: 'no-store' });
  if (!answer.ok) {
    problem.textContent = (await answer.text()).trim();
    problem.hidden = false;
    return;
  }
  problem.hidden = true;
  const page = await answer.json();
  for (const e of page.entries) {
    const row = body.insertRow();
    row.className = 'level-' + e.level;
    cell(row, e.time);
    cell(row, LEVELS[e.level] || String(e.level));
    cell(row, e.server);
    cell(row, e.channel);
    cell(row, e.message);
  }
  logNext = page.next;
  document.getElementById('log-older').hidden = !page.next;
}

document.addEventListener('DOMContentLoaded', () => {
  document.getElementById('log-filter').addEventListener('submit', (event) => {
    event.preventDefault();
    loadLog(false);
  });
  document.getElementById('log-older').addEventListener('click', () => loadLog(true));
  document.getElementById('piece-day').addEventListener('submit', (event) => {
    event.preventDefault();
    loadPieces(document.querySelector('#piece-day select').value);
  });
  refreshOverview();
  loadDays();
  loadCalendar();
  loadLog(false);
});
