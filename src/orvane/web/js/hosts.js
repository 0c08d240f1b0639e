/* The tray list, the host view with its live status, and starting and stopping hosts.
 * Every text that comes from the server is put in with .text(), .attr() or through mustache's
 * escaping {{ }}: never as markup. */
import { showView, flash } from './content.js';
import { drawEntries } from './entries.js';
import { hostIconSrc, iconSrc } from './icons.js';
import { failure } from './messages.js';
import { pluginNote, showPlugin } from './plugins.js';
import { get } from './server.js';
import { shownText } from './shown_text.js';
import { templateText } from './templates.js';

let trays = [];
let shown = null;

// The last answer of /trays/.
export function trayList() {
  return trays;
}

// The host that the content area shows (the last answer of /tray/<id>), or null.
export function shownHost() {
  return shown;
}

// Loads and draws the tray list; resolves to false when it could not be loaded.
export async function loadTrays() {
  const answer = await get('trays/', failure('The tray hosts could not be listed'));
  if (answer === undefined) {
    return false;
  }
  trays = answer || [];
  const list = $('#trayList').empty();
  for (const host of trays) {
    const row = $('<div class="panel-block is-active tray-row" data-type="host" data-d="open"></div>').attr('data-id', host.id);
    row.append($('<img class="tray-list-icon" alt="">').attr('src', iconSrc(host.icon ? host.icon.B64 : '')));
    row.append($('<span class="tray-row-name"></span>').text(shownText(host.name)));
    if (host.plugin) {
      row.append($('<span class="tray-row-plugin is-size-7 has-text-grey"></span>').text(pluginNote(host)));
    }
    list.append(row);
  }
  if (trays.length === 0) {
    list.append($('<div class="panel-block has-text-grey is-size-7"></div>').text('No tray hosts yet.'));
  }
  return true;
}

export function showRestartMark(flag) {
  const mark = $('#trayTagRestart');
  if (flag) {
    mark.removeClass('set-hidden');
    flash('blue', mark);
  } else {
    mark.addClass('set-hidden');
  }
}

const states = {
  0: ['stopped', 'is-danger'],
  1: ['error', 'is-warning'],
  2: ['running', 'is-success'],
  3: ['starting', 'is-warning']
};

function setState(tag, state) {
  const look = states[state];
  if (look) {
    tag.text(look[0]).removeClass('is-danger is-warning is-success').addClass(look[1]);
  }
}

function clock(ms) {
  const at = new Date(ms);
  return at.toDateString() === new Date().toDateString() ? at.toLocaleTimeString() : at.toLocaleString();
}

function endText(end) {
  if (end.error) {
    return end.error;
  }
  if (end.signal) {
    return 'killed by signal ' + end.signal + (end.signal_name ? ' (' + end.signal_name + ')' : '');
  }
  return 'exited with status ' + end.status;
}

// What the host's tray process went through since the server started, as the host's record or
// its status tells it: "Restarted 3 times; last end: killed by signal 9 (SIGKILL) at 12:03:04".
export function runsText(runs) {
  const parts = [];
  if (runs.restarts > 0) {
    parts.push('Restarted ' + runs.restarts + (runs.restarts === 1 ? ' time' : ' times'));
  }
  if (runs.last_end) {
    parts.push('last end: ' + endText(runs.last_end) + ' at ' + clock(runs.last_end.at));
  }
  if (runs.restart_at) {
    parts.push('starts again at ' + clock(runs.restart_at));
  }
  return parts.join('; ');
}

function showRuns(runs) {
  const text = runsText(runs);
  $('#hostRuns').text(text);
  $('#hostRunsRow').toggleClass('set-hidden', text === '');
}

// The status of the shown host, read every 500 ms while its view is shown. A failed read ends
// the poll (the message says so); opening a host starts it again.
let pollRun = 0;

function followStatus(id, tag) {
  const run = ++pollRun;
  const tick = async function () {
    if (run !== pollRun) {
      return;
    }
    const answer = await get('tray/status/' + encodeURIComponent(id), failure('The host\'s status could not be read'));
    if (run !== pollRun || answer === undefined) {
      return;
    }
    setState(tag, answer.state);
    showRuns(answer);
    setTimeout(tick, 500);
  };
  setTimeout(tick, 500);
}

export function stopStatus() {
  pollRun++;
}

export async function openTray(id) {
  const host = await get('tray/' + encodeURIComponent(id), failure('The tray host could not be opened'));
  if (host === undefined) {
    return;
  }
  shown = host;
  showView($.parseHTML(Mustache.render(templateText('host'), { ...host, name: shownText(host.name) })), stopStatus);

  const src = hostIconSrc(host.icon);
  $('#hostTitleIcon').prepend($('<img class="host-title-icon" alt="" width="32" height="32">').attr('src', src));
  $('#hostIconCell').append($('<img class="host-cell-icon" alt="" width="42" height="42">').attr('src', src));
  showRestartMark(host.restartrequired);

  const tag = $('<span class="tag is-medium set-align-right"></span>');
  setState(tag, host.state);
  $('#trayTag').append(tag);
  showRuns(host);
  followStatus(host.id, tag);

  drawEntries(host);
  await showPlugin(host);
}

// The action bar of the host view: "start" and "restart" both start (the server restarts a
// running host); the status tag follows within the next ticks.
export async function hostAction(action) {
  if (!shown) {
    return;
  }
  const id = encodeURIComponent(shown.id);
  if (action === 'stop') {
    await get('tray/action/stop/' + id, failure('The host could not be stopped'));
    return;
  }
  showRestartMark(false);
  await get('tray/action/start/' + id, failure('The host could not be started'));
}

// The tabs of the tray list: "start" starts (or restarts) every host, "stop" stops them.
export async function allHostsAction(action) {
  if (action === 'stop') {
    await get('trays/stop', failure('The hosts could not be stopped'));
  } else {
    await get('trays/start', failure('The hosts could not be started'));
  }
}
