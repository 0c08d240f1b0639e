/* The settings view: shows the server's settings and saves them. The port is kept as read and
 * sent back unchanged: the page does not change it. Start at log-in is no stored setting but the
 * system's own: it is read each time the view is shown and changed at once when its box is. */
import { flash, sendAndRedraw, showView } from './content.js';
import { failure, showMessage } from './messages.js';
import { get, post } from './server.js';

let port = 0;
// As the server last answered; null when it could not be read.
let startsAtLogin = null;
const saveFailed = failure('The settings could not be saved');
const autostartFailed = failure('Start at log-in could not be changed');

function row(id, checked, name, explanation) {
  const box = $('<input type="checkbox">').attr('id', id).prop('checked', !!checked);
  const text = $('<td></td>').append($('<label></label>').attr('for', id).append($('<b></b>').text(name)), $('<br>'), explanation);
  return $('<tr></tr>').append($('<td class="set-align-right"></td>').append(box), text);
}

// Never filled in: the server keeps only a hash of the password and tells only whether there is one.
function passwordRow(isSet) {
  const input = $('<input id="Password" class="input settings-password" type="password" autocomplete="new-password">');
  const text = $('<td></td>').append($('<label for="Password"></label>').append($('<b></b>').text('password')), input,
    $('<span></span>').text((isSet ? 'A password is set; leave this empty to keep it.' : 'No password is set yet.') +
      ' Other machines sign in with it while the port is exposed.'));
  return $('<tr></tr>').append($('<td></td>'), text);
}

function draw(settings) {
  port = settings.Port;
  const table = $('<table class="table is-narrow is-striped is-fullwidth settings-table"></table>');
  table.append(row('LocalPortExpose', settings.LocalPortExpose, 'expose port', $('<span></span>').append(
    $('<span class="has-text-danger">Danger!</span>'),
    document.createTextNode(' Unrecommended, don\'t enable this unless you want the web gui to be exposed outside the localhost.' +
      ' Other machines then sign in with the password below and can run programs as you. The page travels as plain' +
      ' HTTP: anyone on the network can read it, the password included.'))));
  table.append(passwordRow(settings.PasswordSet));
  table.append(row('NotifyUpdate', settings.NotifyUpdate, 'notify for new update',
    $('<span></span>').text('Notify in the tray menu and web gui when an update is available.')));
  table.append(row('AutoRestart', settings.AutoRestart, 'restart tray icons', $('<span></span>').text(
    'Starts a tray icon again when its process ends without being asked to (killed or crashed),' +
    ' waiting longer each time while it keeps ending at once.')));
  table.append(autostartRow());
  const save = $('<button id="settingsSave" class="button is-success">save</button>').on('click', submit);
  showView([
    $('<h2 class="title is-4 view-heading">Settings</h2>')[0],
    table[0],
    $('<div class="buttons is-right settings-buttons"></div>').append(save)[0]
  ]);
}

function autostartRow() {
  const line = row('StartAtLogin', startsAtLogin, 'Start Orvane when I log in', $('<span></span>').text(
    'Starts the settings server, and the tray icons marked to start by themselves, when you log in.' +
    ' Changed at once, without "save".'));
  line.find('input').prop('disabled', startsAtLogin === null).on('change', changeAutostart);
  return line;
}

async function changeAutostart() {
  const box = $(this).prop('disabled', true);
  const answer = await post('settings/autostart', [['Enabled', box.prop('checked') ? 'true' : 'false']],
    autostartFailed);
  if (answer !== undefined) {
    startsAtLogin = answer.enabled;
  }
  // What the system holds now: on a failure, what it held before.
  box.prop('checked', !!startsAtLogin).prop('disabled', false);
}

async function submit() {
  const send = () => post('settings/save', [
    ['Port', String(port)],
    ['AutoRestart', $('#AutoRestart').prop('checked') ? 'true' : 'false'],
    ['NotifyUpdate', $('#NotifyUpdate').prop('checked') ? 'true' : 'false'],
    ['LocalPortExpose', $('#LocalPortExpose').prop('checked') ? 'true' : 'false'],
    ['Password', $('#Password').val()]
  ], function (reason) {
    flash('red');
    // The server's own refusal of a failed write says already what could not be saved.
    (reason.startsWith('could not save the settings') ? showMessage : saveFailed)(reason);
  });
  // The server answers what it stored.
  if (await sendAndRedraw('#contentScreen', send, draw) !== undefined) {
    flash('green');
  }
}

export async function showSettings() {
  const [settings, autostart] = await Promise.all([
    get('settings', failure('The settings could not be read')),
    get('settings/autostart', failure('Start at log-in could not be read'))
  ]);
  if (settings !== undefined) {
    startsAtLogin = autostart === undefined ? null : autostart.enabled;
    draw(settings);
  }
}
