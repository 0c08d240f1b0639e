/* The entry editor: the menu list of the shown host, the dialog that adds or edits one entry
 * (its forms made from one table of entry types), the API test, moves, deletes and separators.
 * Names, tooltips, addresses and commands are put in as text, never as markup. */
import { closeDialog, confirmDelete, errorLine, showDialogError, showFormDialog } from './dialog.js';
import { FolderPicker } from './folder_picker.js';
import { openTray, shownHost } from './hosts.js';
import { safeHref } from './links.js';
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

function describeApi(data) {
  const href = safeHref(data.apiurl);
  const link = href ? $('<a target="_blank" rel="noopener"></a>').attr('href', href) : $('<i></i>');
  const action = { openurl: ' and opens an url', command: ' and runs a command' }[data.dtype] || '';
  // The one entry of the host whose text the tray shows beside its icon.
  return ['Fetches ', link.text('data'), action, data.in_panel ? '; shown in the panel' : ''];
}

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
      { label: 'API Url', send: 'ApiURL', read: fromData('apiurl'), placeholder: 'https://wttr.in/Paris?format=j1', initial: exampleFeed },
      { label: 'Name', send: 'Name', read: fromData('template_name'), placeholder: 'name' },
      { label: 'Tooltip', send: 'Tooltip', read: fromData('template_tooltip'), placeholder: 'name' }
    ],
    part: apiPart,
    describe: describeApi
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

function apiPart(container) {
  let chosen = 'nothing';
  const buttons = {};
  const actions = $('<div class="buttons has-addons api-actions"></div>');
  for (const [act, label] of [['nothing', 'Do nothing'], ['openurl', 'Open url'], ['command', 'Run command']]) {
    buttons[act] = $('<button class="button is-small"></button>')
      .attr({ 'data-type': 'entries', 'data-d': 'apiswitch', 'data-act': act }).text(label);
    actions.append(buttons[act]);
  }
  buttons.nothing.addClass('is-selected is-success');

  const hours = $('<input class="input is-small is-time" type="text" inputmode="numeric" placeholder="0">');
  const minutes = $('<input class="input is-small is-time" type="text" inputmode="numeric" placeholder="0" value="1">');
  const seconds = $('<input class="input is-small is-time" type="text" inputmode="numeric" placeholder="0">');
  const every = $('<div class="field is-grouped interval-fields"></div>');
  for (const [input, unit] of [[hours, 'hour'], [minutes, 'min'], [seconds, 'sec']]) {
    every.append($('<div class="control interval-part"></div>').append(input,
      $('<span class="is-size-7 set-padding-right-5px interval-unit"></span>').text(unit)));
  }
  const row = $('<div class="columns api-row"></div>');
  row.append($('<div class="column"></div>').append($('<label class="label is-small">On click</label>'), actions));
  row.append($('<div class="column is-narrow"></div>').append($('<label class="label is-small">Update every</label>'), every));

  const url = textInput('https://www.bing.com/search?q=weather+{{[[0]].City}}');
  const command = textInput('notify-send {{[[0]].City}}');
  const actionFields = {
    openurl: labelled('Open URL', url).addClass('set-hidden'),
    command: labelled('Run command', command).addClass('set-hidden')
  };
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
    choose(act) {
      if (!buttons[act]) {
        return;
      }
      buttons[chosen].removeClass('is-selected is-success');
      $(actionFields[chosen]).addClass('set-hidden');
      chosen = act;
      $(actionFields[act]).removeClass('set-hidden');
      buttons[act].addClass('is-selected is-success');
    },
    fill(entry) {
      const data = entry.data || {};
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
      part.choose(actionFields[data.dtype] ? data.dtype : 'nothing');
    },
    // Every member whatever the action, the hidden fields included.
    values: () => [['DType', chosen], ['Command', command.val()], ['Location', url.val()], ['Interval', String(interval())],
      ['InPanel', flag(inPanel)], ['ShowErrors', flag(showErrors)]],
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

// The dialog for a new entry (null) or for editing `entry`.
function showForm(entry) {
  const type = entry ? entry.dtype : 'openurl';
  if (!TYPES[type] || !TYPES[type].form) {
    return;
  }
  const card = $('<div class="modal-card entry-card"></div>');
  const head = $('<header class="modal-card-head"></header>');
  head.append($('<p id="entryCardTitle" class="modal-card-title"></p>').text(entry ? 'Edit menu entry' : 'Add new menu entry'));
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

  dialog = { type: null, entryId: entry ? entry.id : -1, forms: {} };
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
  }
  button.addClass('is-loading');
  const answer = await post('tray/entry/add/' + dialog.type, fields, showDialogError);
  button.removeClass('is-loading');
  if (answer !== undefined) {
    closeDialog();
    await openTray(hostId);
  }
}

// The menu list under "Menu" of the host view.
export function drawEntries(host) {
  const box = $('#trayEntries').empty();
  const list = host.tentries || [];
  const n = list.length;
  list.forEach((entry, position) => {
    const kind = TYPES[entry.dtype];
    const row = $('<div class="media entry-row"></div>').attr('data-id', entry.id);
    row.append($('<div class="media-left"></div>').text('#'));
    const description = $('<small class="entry-description"></small>');
    if (kind) {
      description.append(kind.describe(entry.data || {}).map((part) => typeof part === 'string' ? document.createTextNode(part) : part));
    }
    row.append($('<div class="media-content"></div>').append(
      $('<span class="entry-name"></span>').text(entry.dtype === 'separator' ? 'Separator' : entry.name), $('<br>'), description));

    const buttons = $('<div class="buttons are-small set-align-right entry-buttons"></div>');
    if (entry.dtype !== 'separator') {
      buttons.append(smallButton('edit', 'zmdi-edit', entry.id, 'edit'));
    }
    if (n > 1) {
      const down = smallButton('move', 'zmdi-caret-down', entry.id, 'move down').attr('data-direction', 'down');
      const up = smallButton('move', 'zmdi-caret-up', entry.id, 'move up').attr('data-direction', 'up');
      buttons.append(position < n - 1 ? down : placeholder(), position > 0 ? up : placeholder());
    }
    if (entry.dtype === 'settings') {
      buttons.append(placeholder());
    } else {
      buttons.append(smallButton('delete', 'zmdi-close', entry.id, 'delete').addClass('is-danger is-outlined'));
    }
    row.append($('<div class="media-right"></div>').append(buttons));
    box.append(row);
  });
  if (n === 0) {
    box.append($('<p class="has-text-grey is-size-7"></p>').text('This menu is empty.'));
  }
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

function entryById(id) {
  const host = shownHost();
  return ((host && host.tentries) || []).find((entry) => entry.id === id);
}

async function move(id, direction) {
  const host = shownHost();
  const list = host.tentries || [];
  const index = list.findIndex((entry) => entry.id === id);
  const other = list[direction === 'down' ? index + 1 : index - 1];
  if (index < 0 || !other) {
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
  confirmDelete('Delete entry', 'Are you sure you want to delete `' + entry.name + '`', async function () {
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
    case 'move':
      move(id, element.attr('data-direction'));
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
    case 'apiswitch':
      dialog.forms.apiget.part.choose(element.attr('data-act'));
      break;
    case 'apitest':
      dialog.forms.apiget.part.test(element, dialog.forms.apiget.values());
      break;
  }
}
