// The account bar and the actions: who is logged in, a logout, and start,
// stop, resume and verify for a logged-in account. Each action is a POST
// with the session's CSRF token in its header.
'use strict';

let csrfToken = null;

async function post(path, fields) {
  return fetch(path, {
    method: 'POST',
    headers: { 'X-CSRF-Token': csrfToken },
    body: new URLSearchParams(fields),
  });
}

function fillServers(servers) {
  const select = document.querySelector('#action-form select[name=server]');
  const chosen = select.value;
  const names = servers.map((s) => s.server);
  if (names.join('\n') === [...select.options].map((o) => o.value).join('\n')) return;
  select.replaceChildren(...names.map((name) => new Option(name, name)));
  if (names.includes(chosen)) select.value = chosen;
}

async function refreshServers() {
  const answer = await fetch('/api/overview');
  if (answer.ok) fillServers((await answer.json()).servers);
}

async function act(event) {
  event.preventDefault();
  const form = event.target;
  const action = event.submitter.value;
  const fields = { server: form.elements.server.value };
  if (action === 'verify') fields.day = form.elements.day.value;
  const result = document.getElementById('action-result');
  result.hidden = false;
  result.className = 'muted';
  result.textContent = action + ' ' + fields.server + ' ...';
  const answer = await post('/api/actions/' + action, fields);
  const type = answer.headers.get('Content-Type') || '';
  const message = type.startsWith('application/json')
    ? (await answer.json()).message
    : (await answer.text()).trim();
  result.className = answer.status === 200 && !message.includes('damaged (') ? 'ok' : 'error';
  result.textContent = action + ' ' + fields.server + ': ' + message;
}

async function logOut() {
  await post('/api/logout', {});
  window.location.assign('/login');
}

async function showAccount() {
  const session = await (await fetch('/api/session')).json();
  csrfToken = session.csrf;
  const name = document.getElementById('account-name');
  name.textContent = session.account ? session.account : '';
  document.getElementById('login-link').hidden = session.account !== null;
  document.getElementById('logout').hidden = session.account === null;
  document.getElementById('actions').hidden = session.account === null;
  if (session.account) {
    refreshServers();
    setInterval(refreshServers, 5000);
  }
}

document.getElementById('action-form').addEventListener('submit', act);
document.getElementById('logout').addEventListener('click', logOut);
showAccount();
