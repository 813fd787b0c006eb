// Checks onvif-sim with the npm package "node-onvif", a second client we did
// not write: its init() reads the clock, the capabilities, the device
// information and the media profiles, as it would of any ONVIF device.
// usage: node node_onvif_check.js PORT USER PASSWORD
// Exits 0 when every check passes; prints the first failure otherwise.
'use strict';
const assert = require('assert');
const onvif = require('node-onvif');

const [port, user, password] = process.argv.slice(2);

function device(pass) {
  return new onvif.OnvifDevice({xaddr: `http://127.0.0.1:${port}/onvif/device_service`, user,
                                pass});
}

async function main() {
  const nvr = device(password);
  const info = await nvr.init();
  assert.strictEqual(info.Manufacturer, 'onvif-sim');
  assert.strictEqual(info.Model, 'Simulated recorder');
  assert.ok(info.SerialNumber.length > 0, 'a serial number');
  const profiles = nvr.getProfileList();
  assert.deepStrictEqual(profiles.map((p) => p.token), ['Profile1', 'Profile2']);
  assert.deepStrictEqual(profiles.map((p) => p.name), ['Door', 'Yard']);
  assert.strictEqual(profiles[0].video.encoder.encoding, 'H264');
  assert.deepStrictEqual(profiles[0].video.encoder.resolution, {width: 320, height: 240});

  await assert.rejects(device(password + 'x').init(), 'a wrong password is refused');
}

main().then(() => process.exit(0), (err) => {
  console.error('FAILED:', err && err.stack ? err.stack : err);
  process.exit(1);
});
