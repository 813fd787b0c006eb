// The login page: the form is sent as a POST that only this page's script
// can make, and the console page follows once a session was given.
'use strict';

async function logIn(event) {
  event.preventDefault();
  const form = event.target;
  const error = document.getElementById('login-error');
  error.hidden = true;
  const answer = await fetch('/api/login', {
    method: 'POST',
    headers: { 'X-Requested-With': 'recolta-console' },
    body: new URLSearchParams(new FormData(form)),
  });
  if (answer.ok) {
    window.location.assign('/');
    return;
  }
  if (answer.status === 401) {
    error.textContent = 'Wrong user or password.';
  } else if (answer.status === 429) {
    error.textContent = 'Too many failed logins: try again in ' +
      answer.headers.get('Retry-After') + ' s.';
  } else {
    error.textContent = (await answer.text()).trim();
  }
  error.hidden = false;
  form.elements.password.value = '';
}

document.getElementById('login').addEventListener('submit', logIn);
