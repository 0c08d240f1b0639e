/* The plugin folder and a plugin host's own settings: its time-out and its variables, which
 * the server writes into the file beside the plugin. Texts from the server go in with .text()
 * and .val(), never as markup. */
import { flash, sendAndRedraw } from './content.js';
import { failure } from './messages.js';
import { get, post } from './server.js';
import { shownText } from './shown_text.js';

// The folder's refusal under the tray list, when there is one.
export async function loadPluginFolder() {
  const answer = await get('plugins', failure('The plugin folder could not be read'));
  const note = $('#pluginRefusal');
  if (answer === undefined || !answer.refused) {
    note.addClass('set-hidden').text('');
  } else {
    note.removeClass('set-hidden').text(shownText(answer.refused));
  }
  return true;
}

// What the tray list says under a plugin host's name.
export function pluginNote(host) {
  if (!host.plugin) {
    return '';
  }
  let note = 'from plugin ' + host.plugin;
  if (host.plugin_missing) {
    note += ' (plugin file missing)';
  } else if (host.plugin_refused) {
    note += ' (' + host.plugin_refused + ')';
  }
  return shownText(note);
}

function variableField(variable) {
  const id = 'pluginVar-' + variable.name;
  const field = $('<div class="field"></div>');
  const label = $('<label class="label is-small"></label>').attr('for', id).text(shownText(variable.name));
  let input;
  if (variable.type === 'boolean') {
    input = $('<input type="checkbox">').prop('checked', variable.value === true);
  } else if (variable.type === 'select') {
    input = $('<select></select>');
    for (const option of variable.options || []) {
      input.append($('<option></option>').val(option).text(shownText(option)));
    }
    input.val(variable.value);
  } else {
    input = $('<input class="input is-small">').attr('type', variable.type === 'number' ? 'number' : 'text').val(String(variable.value));
  }
  input.attr('id', id).attr('data-var', variable.name).attr('data-var-type', variable.type);
  const control = $('<div class="control"></div>').append(variable.type === 'select' ? $('<div class="select is-small"></div>').append(input) : input);
  field.append(label, control);
  if (variable.help) {
    field.append($('<p class="help"></p>').text(shownText(variable.help)));
  }
  return field;
}

function drawPlugin(plugin) {
  $('#pluginFile').text(shownText(plugin.file) + (plugin.missing ? ' (plugin file missing)' : ''));
  $('#pluginRefused').text(shownText(plugin.refused || '')).toggleClass('set-hidden', !plugin.refused);
  $('#pluginVarsProblem').text(plugin.vars_problem ? 'The saved values could not be read: ' + shownText(plugin.vars_problem) : '')
    .toggleClass('set-hidden', !plugin.vars_problem);
  $('#pluginTimeout').val(plugin.timeout);
  const form = $('#pluginVariables').empty();
  for (const variable of plugin.variables) {
    form.append(variableField(variable));
  }
  if (plugin.variables.length === 0) {
    form.append($('<p class="has-text-grey is-size-7"></p>').text('This plugin declares no variables.'));
  }
}

// The plugin part of a host view; nothing for a hand-made host.
export async function showPlugin(host) {
  if (!host.plugin) {
    return;
  }
  $('#pluginSection').removeClass('set-hidden');
  const plugin = await get('tray/plugin/' + encodeURIComponent(host.id), failure('The plugin\'s settings could not be read'));
  if (plugin !== undefined) {
    drawPlugin(plugin);
  }
}

function formValues() {
  const values = {};
  $('#pluginVariables [data-var]').each(function () {
    const input = $(this);
    const type = input.attr('data-var-type');
    values[input.attr('data-var')] = type === 'boolean' ? input.prop('checked') : input.val();
  });
  return values;
}

export async function pluginAction(action, hostId) {
  if (action === 'open') {
    await get('plugins/open', failure('The plugin folder could not be opened'));
  } else if (action === 'save') {
    const fields = [['TargetID', hostId], ['Timeout', $('#pluginTimeout').val()], ['Vars', JSON.stringify(formValues())]];
    const send = () => post('tray/plugin/save', fields, failure('The plugin\'s settings could not be saved'));
    const button = $('#pluginSave').addClass('is-loading');
    const plugin = await sendAndRedraw('#pluginSection', send, drawPlugin);
    button.removeClass('is-loading');
    if (plugin !== undefined) {
      flash('green', button);
    }
  }
}
