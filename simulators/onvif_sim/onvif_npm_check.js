// Checks onvif-sim with the npm package "onvif", a client we did not write.
// usage: node onvif_npm_check.js PORT RTSP_PORT USER PASSWORD
// Exits 0 when every check passes; prints the first failure otherwise.
'use strict';
const assert = require('assert');
const {Cam} = require('onvif');

const [port, rtspPort, user, password] = process.argv.slice(2);
const search = 'xmlns="http://www.onvif.org/ver10/search/wsdl"';

function camera(pass) {
  return new Cam({hostname: '127.0.0.1', port: Number(port), username: user, password: pass,
                  autoconnect: false, timeout: 5000});
}

function call(cam, method, ...args) {
  return new Promise((resolve, reject) => {
    cam[method](...args, (err, result, xml) => (err ? reject(err) : resolve({result, xml})));
  });
}

// A search-service request through the package's raw interface.
function raw(cam, body) {
  return new Promise((resolve, reject) => {
    cam._request({service: 'search', body: cam._envelopeHeader() + body + cam._envelopeFooter()},
                 (err, data, xml) => (err ? reject(err) : resolve(xml)));
  });
}

function texts(xml, name) {
  const re = new RegExp('<(?:\\w+:)?' + name + '(?:\\s[^>]*)?>([^<]*)</(?:\\w+:)?' + name + '>', 'g');
  return [...xml.matchAll(re)].map((m) => m[1]);
}

async function main() {
  const cam = camera(password);
  await call(cam, 'connect');
  assert.ok(cam.uri.recording && cam.uri.search && cam.uri.replay, 'services advertised');

  const {result: items} = await call(cam, 'getRecordings');
  const list = Array.isArray(items) ? items : [items];
  assert.deepStrictEqual(list.map((i) => i.recordingToken), ['Recording1', 'Recording2']);
  assert.strictEqual(list[0].configuration.source.name, 'Door');

  const {result: uri} = await call(cam, 'getReplayUri', {recordingToken: 'Recording2'});
  assert.strictEqual(uri, `rtsp://127.0.0.1:${rtspPort}/recording/Recording2`);

  const summary = await raw(cam, `<GetRecordingSummary ${search}/>`);
  assert.deepStrictEqual(texts(summary, 'NumberRecordings'), ['2']);

  const found = await raw(cam, `<FindRecordings ${search}><Scope/>` +
                               '<KeepAliveTime>PT5S</KeepAliveTime></FindRecordings>');
  const recordingSearch = texts(found, 'SearchToken')[0];
  const recordings = await raw(cam, `<GetRecordingSearchResults ${search}><SearchToken>` +
                                    `${recordingSearch}</SearchToken></GetRecordingSearchResults>`);
  assert.deepStrictEqual(texts(recordings, 'EarliestRecording'),
                         ['2026-12-18T08:00:00Z', '2026-12-18T00:00:00Z']);
  await raw(cam, `<EndSearch ${search}><SearchToken>${recordingSearch}</SearchToken></EndSearch>`);

  const events = await raw(cam, `<FindEvents ${search}><StartPoint>2026-12-18T08:00:00Z` +
                                '</StartPoint><EndPoint>2026-12-18T09:00:00Z</EndPoint>' +
                                '<Scope><IncludedRecordings>Recording1</IncludedRecordings>' +
                                '</Scope><SearchFilter/><IncludeStartState>false' +
                                '</IncludeStartState><KeepAliveTime>PT5S</KeepAliveTime>' +
                                '</FindEvents>');
  const eventSearch = texts(events, 'SearchToken')[0];
  const results = await raw(cam, `<GetEventSearchResults ${search}><SearchToken>${eventSearch}` +
                                 '</SearchToken><MaxResults>100</MaxResults>' +
                                 '</GetEventSearchResults>');
  assert.deepStrictEqual(texts(results, 'SearchState'), ['Completed']);
  assert.deepStrictEqual(texts(results, 'Topic'), [
    'tns1:RecordingHistory/Track/State', 'tns1:RecordingHistory/Recording/State',
    'tns1:VideoSource/MotionAlarm', 'tns1:VideoSource/MotionAlarm',
    'tns1:RecordingHistory/Track/State', 'tns1:RecordingHistory/Recording/State']);
  await raw(cam, `<EndSearch ${search}><SearchToken>${eventSearch}</SearchToken></EndSearch>`);
  await assert.rejects(raw(cam, `<EndSearch ${search}><SearchToken>${eventSearch}</SearchToken>` +
                                '</EndSearch>'));

  await assert.rejects(call(camera(password + 'x'), 'connect'), 'a wrong password is refused');
}

main().then(() => process.exit(0), (err) => {
  console.error('FAILED:', err && err.stack ? err.stack : err);
  process.exit(1);
});
