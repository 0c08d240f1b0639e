/* The entry editor: the menu list of the shown host as a tree of submenus, the dialog that adds
 * or edits one entry (its forms made from one table of entry types), the API test, moves within
 * and between lists, deletes and separators. Names, tooltips, addresses and commands are put in
 * as text, never as markup. */
import { closeDialog, confirmDelete, errorLine, showDialog, showDialogError, showFormDialog } from './dialog.js';
import { FolderPicker } from './folder_picker.js';
import { openTray, shownHost } from './hosts.js';
import { safeHref } from './links.js';
import { countHeld, heldEntries, isSubmenu, placeOf, submenusOf } from './menu_tree.js';
import { failure } from './messages.js';
import { post } from './server.js';

// Whole characters, so that a shortened text never splits one in two.
export function cleanLong(text, max, begin) {
  const chars = Array.from(String(text == null ? '' : text));
  if (chars.length <= max) {
    return chars.join('');
  }
  return chars.slice(0, begin).join('') + '...' + chars.slice(chars.length - (max - begin - 3)).join('');
}

const italic = (text) => $('<i></i>').text(text);
const fromData = (member) => (entry) => (entry.data || {})[member];
const nameField = { label: 'Name', send: 'Name', read: (entry) => entry.name, placeholder: 'name' };
const tooltipField = { label: 'Tooltip', send: 'Tooltip', read: (entry) => entry.tooltip, placeholder: 'name' };
// The example feed of this very server, as an address the tray process can fetch.
const exampleFeed = window.location.protocol + '//' + window.location.host + '/api/example';

const runsSource = (data) => data.source === 'command';

function describeApi(data) {
  const action = { openurl: ' and opens an url', command: ' and runs a command' }[data.dtype] || '';
  // The one entry of the host whose text the tray shows beside its icon.
  const panel = data.in_panel ? '; shown in the panel' : '';
  if (runsSource(data)) {
    return ['Reads data from ', italic(cleanLong(data.source_command, 40, 14)), action, panel];
  }
  const href = safeHref(data.apiurl);
  const link = href ? $('<a target="_blank" rel="noopener"></a>').attr('href', href) : $('<i></i>');
  return ['Fetches ', link.text('data'), action, panel];
}

const entryCount = (n) => n === 1 ? '1 entry' : n + ' entries';

// Every entry type: what the menu list says of it (`describe`, over its data), and its form in
// the entry dialog: container id, text fields (label, form field, value from an entry) and a
// `part` for what is more than text fields. A type with a tab can be added; one without a form
// cannot be edited.
const TYPES = {
  openfolder: {
    tab: 'Open folder',
    form: 'addOpenfolder',
    fields: [nameField, tooltipField],
    part: folderPart,
    describe: (data) => ['Opens the folder ', italic(cleanLong(data.location, 40, 14))]
  },
  openurl: {
    tab: 'Open url',
    form: 'addUrlDiv',
    fields: [nameField, tooltipField, {
      label: 'Open url', send: 'Location', read: fromData('location'),
      placeholder: 'https://duckduckgo.com/', initial: 'duckduckgo.com'
    }],
    describe: (data) => ['Opens url ', italic(cleanLong(data.location, 40, 15))]
  },
  command: {
    tab: 'Run command',
    form: 'addCommandDiv',
    fields: [nameField, tooltipField, {
      label: 'Command', send: 'Command', read: fromData('command'), placeholder: 'command input.txt -verbose'
    }],
    describe: (data) => ['Runs command ', italic(data.command || '')]
  },
  apiget: {
    tab: 'GET API',
    form: 'addApigetDiv',
    fields: [
      { label: 'Name', send: 'Name', read: fromData('template_name'), placeholder: 'name' },
      { label: 'Tooltip', send: 'Tooltip', read: fromData('template_tooltip'), placeholder: 'name' }
    ],
    part: apiPart,
    describe: describeApi
  },
  submenu: {
    tab: 'Submenu',
    form: 'addSubmenuDiv',
    fields: [nameField, tooltipField],
    describe: (data) => {
      const n = ((data && data.entries) || []).length;
      return [n ? 'A submenu of ' + entryCount(n) : 'An empty submenu'];
    }
  },
  settings: {
    form: 'addSettingsdiv',
    fields: [nameField, tooltipField],
    describe: () => ['Opens this settings page']
  },
  separator: {
    describe: () => ['Separates the menu']
  }
};

// The open entry dialog: the type shown, the edited entry's id (-1 for a new one) and the forms.
let dialog = null;

function labelled(label, input) {
  return $('<div class="field"></div>').append(
    $('<label class="label is-small"></label>').text(label),
    $('<div class="control"></div>').append(input));
}

function textInput(placeholder, value) {
  const input = $('<input class="input is-small" type="text">').attr('placeholder', placeholder || '');
  if (value !== undefined) {
    input.val(value);
  }
  return input;
}

// A part gives `fill(entry)` and `values()`, and `shown()` when it must know that its form shows.
function folderPart(container) {
  const picker = new FolderPicker($('<div class="fpick"></div>').appendTo(container));
  return {
    fill(entry) {
      picker.setFolder(fromData('location')(entry) || '');
      picker.fitHeight();
    },
    // The folder the picker lists, not what was typed into its field.
    values: () => [['Location', picker.currentFolder]],
    shown: () => picker.fitHeight()
  };
}

// A row of buttons of which one is chosen: `choices` are [value, label, fields shown while it is
// chosen (or null)], the first one chosen at the start; each button carries its value in `attr`.
function choiceButtons(choices, attr) {
  const group = $('<div class="buttons has-addons"></div>');
  const buttons = {};
  let chosen = null;
  const choose = (value) => {
    chosen = value;
    for (const [other, , fields] of choices) {
      buttons[other].toggleClass('is-selected is-success', other === value);
      if (fields) {
        fields.toggleClass('set-hidden', other !== value);
      }
    }
  };
  for (const [value, label] of choices) {
    buttons[value] = $('<button class="button is-small" type="button"></button>').attr(attr, value).text(label)
      .on('click', () => choose(value));
    group.append(buttons[value]);
  }
  choose(choices[0][0]);
  return { group, choose, chosen: () => chosen };
}

// Where the entry's document comes from, put before the name and tooltip: a web address, or a
// command whose output is the document, run within a time-out (the server's 10 s when empty).
function apiSourcePart(container) {
  const apiUrl = textInput('https://wttr.in/Paris?format=j1', exampleFeed);
  const command = textInput('weather-report --json');
  const timeout = textInput('10').attr('inputmode', 'numeric').addClass('is-time');
  const urlFields = labelled('API Url', apiUrl);
  const commandFields = $('<div class="columns api-source-command"></div>').append(
    $('<div class="column"></div>').append(labelled('Command', command)),
    $('<div class="column is-narrow"></div>').append(labelled('Time-out (s)', timeout)));
  const source = choiceButtons([['url', 'Web address', urlFields], ['command', 'Command', commandFields]], 'data-source');
  container.prepend($('<div class="field"></div>').append(
    $('<label class="label is-small">Data from</label>'), source.group.addClass('api-source')), urlFields, commandFields);
  return {
    fill(data) {
      apiUrl.val(data.apiurl || '');
      command.val(data.source_command || '');
      timeout.val(data.timeout ? String(data.timeout) : '');
      source.choose(runsSource(data) ? 'command' : 'url');
    },
    values: () => [['Source', source.chosen()], ['ApiURL', apiUrl.val()], ['SourceCommand', command.val()],
      ['Timeout', $.trim(timeout.val())]]
  };
}

function apiPart(container) {
  const source = apiSourcePart(container);
  const url = textInput('https://www.bing.com/search?q=weather+{{[[0]].City}}');
  const command = textInput('notify-send {{[[0]].City}}');
  const actionFields = { openurl: labelled('Open URL', url), command: labelled('Run command', command) };
  const action = choiceButtons([['nothing', 'Do nothing', null], ['openurl', 'Open url', actionFields.openurl],
    ['command', 'Run command', actionFields.command]], 'data-act');

  const hours = $('<input class="input is-small is-time" type="text" inputmode="numeric" placeholder="0">');
  const minutes = $('<input class="input is-small is-time" type="text" inputmode="numeric" placeholder="0" value="1">');
  const seconds = $('<input class="input is-small is-time" type="text" inputmode="numeric" placeholder="0">');
  const every = $('<div class="field is-grouped interval-fields"></div>');
  for (const [input, unit] of [[hours, 'hour'], [minutes, 'min'], [seconds, 'sec']]) {
    every.append($('<div class="control interval-part"></div>').append(input,
      $('<span class="is-size-7 set-padding-right-5px interval-unit"></span>').text(unit)));
  }
  const row = $('<div class="columns api-row"></div>');
  row.append($('<div class="column"></div>').append($('<label class="label is-small">On click</label>'),
    action.group.addClass('api-actions')));
  row.append($('<div class="column is-narrow"></div>').append($('<label class="label is-small">Update every</label>'), every));

  const inPanel = $('<input type="checkbox">');
  const showErrors = $('<input type="checkbox">');
  const flags = $('<div class="field is-grouped api-flags"></div>');
  for (const [box, label] of [[inPanel, 'Show in the panel'], [showErrors, 'Show failures in the menu']]) {
    flags.append($('<div class="control"></div>').append(
      $('<label class="checkbox is-size-7"></label>').append(box, document.createTextNode(' ' + label))));
  }
  const output = $('<div class="column api-output"></div>');
  container.append(row, actionFields.openurl, actionFields.command, flags, $('<div class="columns is-mobile"></div>').append(
    $('<div class="column is-2"></div>').append(
      $('<button class="button is-info is-small" data-type="entries" data-d="apitest">Test</button>')),
    output));

  const number = (input) => {
    const value = parseInt($.trim(input.val()), 10);
    return isNaN(value) || value < 0 ? 0 : value;
  };
  const interval = () => number(hours) * 3600 + number(minutes) * 60 + number(seconds);
  const flag = (box) => box.prop('checked') ? 'true' : 'false';
  const showTable = (answer) => {
    const table = $('<table class="table is-bordered is-fullwidth api-test-table"></table>');
    for (const [key, value] of Object.entries(answer)) {
      table.append($('<tr></tr>').append($('<th class="is-small-medium"></th>').text(key), $('<td></td>').text(value)));
    }
    output.empty().append(table);
  };

  const part = {
    fill(entry) {
      const data = entry.data || {};
      source.fill(data);
      const total = Number(data.interval) || 0;
      hours.val(Math.floor(total / 3600));
      minutes.val(Math.floor((total % 3600) / 60));
      seconds.val(total % 60);
      inPanel.prop('checked', !!data.in_panel);
      showErrors.prop('checked', !!data.show_errors);
      if (data.dtype === 'openurl') {
        url.val(data.template_url);
      } else if (data.dtype === 'command') {
        command.val(data.template_command);
      }
      action.choose(actionFields[data.dtype] ? data.dtype : 'nothing');
    },
    // Every member whatever the source and action, the hidden fields included.
    values: () => source.values().concat([['DType', action.chosen()], ['Command', command.val()], ['Location', url.val()],
      ['Interval', String(interval())], ['InPanel', flag(inPanel)], ['ShowErrors', flag(showErrors)]]),
    // The answer, or the failure as the row "error", as a table beside the button.
    async test(button, values) {
      button.addClass('is-loading');
      const answer = await post('tray/entry/add/apiget/test', values, (reason) => showTable({ error: reason }));
      button.removeClass('is-loading');
      if (answer !== undefined) {
        showTable(answer || {});
      }
    }
  };
  return part;
}

function buildForm(type) {
  const kind = TYPES[type];
  const container = $('<div class="entry-form set-hidden"></div>').attr('id', kind.form);
  const inputs = kind.fields.map((field) => {
    const input = textInput(field.placeholder, field.initial);
    container.append(labelled(field.label, input));
    return input;
  });
  const part = kind.part ? kind.part(container) : null;
  return {
    container,
    part,
    fill(entry) {
      kind.fields.forEach((field, i) => inputs[i].val(field.read(entry)));
      if (part) {
        part.fill(entry);
      }
    },
    values() {
      return kind.fields.map((field, i) => [field.send, inputs[i].val()]).concat(part ? part.values() : []);
    }
  };
}

// The dialog for a new entry (null) or for editing `entry`; a new entry goes into the submenu
// `parent` when one is given, else to the top level.
function showForm(entry, parent = null) {
  const type = entry ? entry.dtype : 'openurl';
  if (!TYPES[type] || !TYPES[type].form) {
    return;
  }
  const card = $('<div class="modal-card entry-card"></div>');
  const head = $('<header class="modal-card-head"></header>');
  const title = entry ? 'Edit menu entry' : parent ? 'Add new menu entry to `' + parent.name + '`' : 'Add new menu entry';
  head.append($('<p id="entryCardTitle" class="modal-card-title"></p>').text(title));
  head.append($('<button class="delete" aria-label="close" data-type="modal"></button>'));

  const body = $('<section class="modal-card-body entry-body"></section>');
  if (!entry) {
    const tabs = $('<ul></ul>');
    for (const [tabType, kind] of Object.entries(TYPES)) {
      if (kind.tab) {
        tabs.append($('<li></li>').attr('id', 'addA' + tabType).append(
          $('<a></a>').attr({ 'data-type': 'entries', 'data-d': 'tab', 'data-open': tabType }).text(kind.tab)));
      }
    }
    body.append($('<div id="entryTabs" class="tabs is-centered is-small"></div>').append(tabs));
  }
  const submit = $('<button id="entrySubmit" class="button is-success" data-type="entries" data-d="submit"></button>')
    .text(entry ? 'Save' : 'Create');
  const foot = $('<footer class="modal-card-foot"></footer>')
    .append(submit, $('<button class="button" data-type="modal">Cancel</button>'), errorLine());
  card.append(head, body, foot);
  showFormDialog(card);

  dialog = { type: null, entryId: entry ? entry.id : -1, parentId: parent ? parent.id : null, forms: {} };
  for (const [formType, kind] of Object.entries(TYPES)) {
    if (kind.form) {
      dialog.forms[formType] = buildForm(formType);
      body.append(dialog.forms[formType].container);
    }
  }
  switchTo(type);
  if (entry) {
    dialog.forms[type].fill(entry);
  }
}

function switchTo(type) {
  const form = dialog.forms[type];
  if (!form) {
    return;
  }
  $('#entryTabs li').removeClass('is-active');
  $('#addA' + type).addClass('is-active');
  for (const other of Object.values(dialog.forms)) {
    other.container.addClass('set-hidden');
  }
  form.container.removeClass('set-hidden');
  dialog.type = type;
  if (form.part && form.part.shown) {
    form.part.shown();
  }
}

async function submitForm(button) {
  const hostId = shownHost().id;
  const fields = dialog.forms[dialog.type].values().concat([['TargetHost', String(hostId)]]);
  if (dialog.entryId !== -1) {
    fields.push(['ID', String(dialog.entryId)]);
  } else if (dialog.parentId !== null) {
    fields.push(['Parent', String(dialog.parentId)]);
  }
  button.addClass('is-loading');
  const answer = await post('tray/entry/add/' + dialog.type, fields, showDialogError);
  button.removeClass('is-loading');
  if (answer !== undefined) {
    closeDialog();
    await openTray(hostId);
  }
}

// Submenus folded shut on this page, as "host id/entry id"; every submenu starts open.
const folded = new Set();
const foldKey = (entry) => shownHost().id + '/' + entry.id;

// The menu list under "Menu" of the host view: each submenu's entries indented under it.
export function drawEntries(host) {
  const box = $('#trayEntries').empty();
  const top = host.tentries || [];
  // With more than one row, every row keeps a column for each button, so that they line up; the
  // column of "move to" is there once there is a submenu to move to.
  const columns = {
    aligned: top.reduce((sum, entry) => sum + 1 + countHeld(entry), 0) > 1,
    moveTo: submenusOf(top, null).length > 0
  };
  box.append(drawList(top, columns));
  if (top.length === 0) {
    box.append($('<p class="has-text-grey is-size-7"></p>').text('This menu is empty.'));
  }
}

function drawList(list, columns) {
  return list.flatMap((entry, position) => {
    const row = drawRow(entry, position, list.length, columns);
    if (!isSubmenu(entry)) {
      return [row];
    }
    const held = $('<div class="entry-children"></div>').attr('id', 'held' + entry.id)
      .toggleClass('set-hidden', folded.has(foldKey(entry)));
    held.append(drawList(heldEntries(entry), columns));
    if (heldEntries(entry).length === 0) {
      held.append($('<p class="has-text-grey is-size-7 entry-empty"></p>').text('This submenu is empty.'));
    }
    return [row, held];
  });
}

function drawRow(entry, position, n, columns) {
  const kind = TYPES[entry.dtype];
  const row = $('<div class="media entry-row"></div>').attr('data-id', entry.id);
  row.append($('<div class="media-left"></div>').append(isSubmenu(entry) ? foldButton(entry) : '#'));
  const description = $('<small class="entry-description"></small>');
  if (kind) {
    description.append(kind.describe(entry.data || {}).map((part) => typeof part === 'string' ? document.createTextNode(part) : part));
  }
  row.append($('<div class="media-content"></div>').append(
    $('<span class="entry-name"></span>').text(entry.dtype === 'separator' ? 'Separator' : entry.name), $('<br>'), description));

  const buttons = $('<div class="buttons are-small set-align-right entry-buttons"></div>');
  if (isSubmenu(entry)) {
    buttons.append(smallButton('addHere', 'zmdi-plus', entry.id, 'add an entry to ' + entry.name));
  }
  if (entry.dtype !== 'separator') {
    buttons.append(smallButton('edit', 'zmdi-edit', entry.id, 'edit'));
  }
  if (moveTargets(entry).length) {
    buttons.append(smallButton('moveTo', 'zmdi-long-arrow-return', entry.id, 'move to another list'));
  } else if (columns.moveTo) {
    buttons.append(placeholder());
  }
  if (n > 1) {
    const down = smallButton('move', 'zmdi-caret-down', entry.id, 'move down').attr('data-direction', 'down');
    const up = smallButton('move', 'zmdi-caret-up', entry.id, 'move up').attr('data-direction', 'up');
    buttons.append(position < n - 1 ? down : placeholder(), position > 0 ? up : placeholder());
  } else if (columns.aligned) {
    buttons.append(placeholder(), placeholder());
  }
  if (entry.dtype === 'settings') {
    buttons.append(placeholder());
  } else {
    buttons.append(smallButton('delete', 'zmdi-close', entry.id, 'delete').addClass('is-danger is-outlined'));
  }
  row.append($('<div class="media-right"></div>').append(buttons));
  return row;
}

// Opens and shuts a submenu's entries in the list; its name says whose entries they are, and
// aria-expanded whether they show.
function foldButton(entry) {
  const button = $('<button class="button is-small is-white fold-button" type="button"></button>')
    .attr({ 'aria-label': 'Entries of ' + entry.name, 'aria-controls': 'held' + entry.id });
  const icon = $('<i class="zmdi"></i>');
  const show = () => {
    const open = !folded.has(foldKey(entry));
    button.attr({ 'aria-expanded': String(open), title: open ? 'fold' : 'unfold' });
    icon.toggleClass('zmdi-chevron-down', open).toggleClass('zmdi-chevron-right', !open);
  };
  button.append($('<span class="icon"></span>').append(icon)).on('click', () => {
    const key = foldKey(entry);
    if (!folded.delete(key)) {
      folded.add(key);
    }
    $('#held' + entry.id).toggleClass('set-hidden', folded.has(key));
    show();
  });
  show();
  return button;
}

function smallButton(action, icon, id, title) {
  return $('<button class="button is-small is-size-8"></button>')
    .attr({ 'data-type': 'entries', 'data-d': action, 'data-id': id, title })
    .append($('<span class="icon"></span>').append($('<i class="zmdi"></i>').addClass(icon)));
}

// An invisible button, so that the columns of buttons line up.
function placeholder() {
  return $('<button class="button is-small is-size-8 empty-button" tabindex="-1" aria-hidden="true"><span class="icon"></span></button>');
}

const topEntries = () => shownHost().tentries || [];

function entryById(id) {
  const place = placeOf(topEntries(), id);
  return place ? place.entry : undefined;
}

// The lists `entry` can move to, as [label, depth, parent id ('' for the top level)]: the top
// level and every submenu, but for the list it is in and for itself and what it holds. The
// settings entry stays at the top level.
function moveTargets(entry) {
  if (entry.dtype === 'settings') return [];
  const place = placeOf(topEntries(), entry.id);
  const here = place.holder ? place.holder.id : '';
  const all = [['Top level', 0, '']].concat(
    submenusOf(topEntries(), entry).map((target) => [target.entry.name, target.depth + 1, target.entry.id]));
  return all.filter((target) => target[2] !== here);
}

function showMoveDialog(entry) {
  const card = $('<div class="modal-card move-card"></div>');
  const head = $('<header class="modal-card-head"></header>');
  head.append($('<p class="modal-card-title"></p>').text('Move `' + entry.name + '` to'));
  head.append($('<button class="delete" aria-label="close" data-type="modal"></button>'));
  const list = $('<div class="move-targets"></div>');
  for (const [label, depth, parent] of moveTargets(entry)) {
    const icon = parent === '' ? 'zmdi-format-list-bulleted' : 'zmdi-folder-outline';
    list.append($('<button class="button is-small is-fullwidth move-target"></button>')
      .attr({ 'data-type': 'entries', 'data-d': 'moveInto', 'data-id': entry.id, 'data-parent': parent })
      .css('padding-left', (0.75 + 1.25 * depth) + 'em')
      .append($('<span class="icon"></span>').append($('<i class="zmdi"></i>').addClass(icon)), $('<span></span>').text(label)));
  }
  const foot = $('<footer class="modal-card-foot"></footer>')
    .append($('<button class="button" data-type="modal">Cancel</button>'), errorLine());
  card.append(head, $('<section class="modal-card-body"></section>').append(list), foot);
  showDialog(card);
}

// Moves the entry to the end of the list of the submenu `parent` ('' for the top level).
async function moveInto(id, parent) {
  const hostId = shownHost().id;
  const answer = await post('tray/entry/move', [['TargetHost', String(hostId)], ['ID', String(id)], ['Parent', parent]],
    showDialogError);
  if (answer !== undefined) {
    closeDialog();
    await openTray(hostId);
  }
}

// Swaps the entry with its neighbour in its own list.
async function move(id, direction) {
  const host = shownHost();
  const place = placeOf(topEntries(), id);
  if (!place) {
    return;
  }
  const index = place.list.indexOf(place.entry);
  const other = place.list[direction === 'down' ? index + 1 : index - 1];
  if (!other) {
    return;
  }
  const answer = await post('tray/entry/swap', [['Swap', String(id)], ['With', String(other.id)], ['TargetHost', String(host.id)]],
    failure('The entry could not be moved'));
  if (answer !== undefined) {
    await openTray(host.id);
  }
}

function deleteEntry(entry) {
  const hostId = shownHost().id;
  const held = countHeld(entry);
  const question = 'Are you sure you want to delete `' + entry.name + '`' + (held ? ' and the ' + entryCount(held) + ' in it' : '');
  confirmDelete('Delete entry', question, async function () {
    const answer = await post('tray/entry/delete', [['TargetHost', String(hostId)], ['ID', String(entry.id)]], showDialogError);
    if (answer === undefined) {
      return false;
    }
    openTray(hostId);
    return true;
  });
}

async function addSeparator() {
  const hostId = shownHost().id;
  const answer = await post('tray/entry/add/separator', [['TargetHost', String(hostId)]], failure('The separator could not be added'));
  if (answer !== undefined) {
    await openTray(hostId);
  }
}

// Clicks on elements with data-type "entries".
export function entriesAction(action, element) {
  const id = Number(element.attr('data-id'));
  const entry = entryById(id);
  switch (action) {
    case 'add':
      showForm(null);
      break;
    case 'tab':
      switchTo(element.attr('data-open'));
      break;
    case 'edit':
      if (entry) {
        showForm(entry);
      }
      break;
    case 'addHere':
      if (entry) {
        showForm(null, entry);
      }
      break;
    case 'move':
      move(id, element.attr('data-direction'));
      break;
    case 'moveTo':
      if (entry) {
        showMoveDialog(entry);
      }
      break;
    case 'moveInto':
      moveInto(id, element.attr('data-parent'));
      break;
    case 'delete':
      if (entry) {
        deleteEntry(entry);
      }
      break;
    case 'addSeparator':
      addSeparator();
      break;
    case 'submit':
      submitForm(element);
      break;
    case 'apitest':
      dialog.forms.apiget.part.test(element, dialog.forms.apiget.values());
      break;
  }
}
