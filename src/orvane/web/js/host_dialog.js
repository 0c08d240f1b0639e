/* The tray-host dialog (a new host, or an edit of the shown one) with its icon choice and
 * upload, and the deletion of the shown host. */
import { closeDialog, confirmDelete, showDialogError, showFormDialog } from './dialog.js';
import { builtInIcons, iconSrc } from './icons.js';
import { loadTrays, openTray, shownHost, stopStatus } from './hosts.js';
import { post } from './server.js';
import { templateElement } from './templates.js';

// The open dialog: the host it edits (null for a new one), and the uploaded icon, when there is
// one: its upload id (0 for the edited host's own icon, which the server keeps) and whether it
// is the chosen icon.
let form = null;

const radios = () => $('#defaultIconsSelection input[name="defaulticon"]');

function markChosen(area) {
  $('#defaultIconsSelection, #customIconsSelection').removeClass('icon-div-is-selected');
  $(area).addClass('icon-div-is-selected');
}

function chooseDefault(name) {
  radios().filter(function () {
    return this.value === name;
  }).prop('checked', true);
  form.uploadChosen = false;
  markChosen('#defaultIconsSelection');
}

function chooseUploaded() {
  if (!form.uploaded) {
    return;
  }
  form.uploadChosen = true;
  radios().prop('checked', false);
  markChosen('#customIconsSelection');
}

function showUploaded(b64) {
  $('#iconUpload').empty().append($('<img class="uploaded-icon" alt="" width="58" height="58">').attr('src', iconSrc(b64)));
}

async function upload(input) {
  let file = input.files && input.files[0];
  if (!file) {
    return;
  }
  // The server takes icons sent as image/x-icon only; browsers on Linux label .ico files
  // image/vnd.microsoft.icon, which would refuse every real icon there.
  if (/\.ico$/i.test(file.name) || file.type === 'image/vnd.microsoft.icon') {
    file = new File([file], file.name, { type: 'image/x-icon' });
  }
  // Lets the same file be chosen again after a refusal.
  input.value = '';
  const answer = await post('icons/add', [['icon', file]], function (reason) {
    $('#iconUpload').empty().append($('<p class="help is-danger upload-error"></p>').text(reason));
    form.uploaded = false;
    form.uploadChosen = false;
    $('#customIconsSelection').removeClass('icon-div-is-selected');
  });
  if (answer !== undefined) {
    showUploaded(answer.B64);
    form.uploaded = true;
    form.uploadId = answer.ID;
    chooseUploaded();
  }
}

function check() {
  const name = $('#nhName');
  const nameOk = $.trim(name.val()) !== '';
  name.toggleClass('is-danger', !nameOk);
  $('#nhNameHelp').toggleClass('set-hidden', nameOk);
  const iconOk = radios().filter(':checked').length > 0 || form.uploadChosen;
  $('#nhIconLabel').toggleClass('is-danger has-text-danger', !iconOk);
  $('#nhIconHelp').toggleClass('set-hidden', iconOk);
  return nameOk && iconOk;
}

async function submit() {
  if (!check()) {
    return;
  }
  const fields = [
    ['Name', $('#nhName').val()],
    ['ShowName', $('#nhShowName').prop('checked') ? 'true' : 'false'],
    ['IconText', $('#nhIconText').prop('checked') ? 'true' : 'false'],
    ['AutoStart', $('#nhAutoStart').prop('checked') ? 'true' : 'false'],
    ['Tooltip', $('#nhTooltip').val()]
  ];
  if (form.uploadChosen) {
    fields.push(['IconID', String(form.uploadId)], ['Icontype', 'custom']);
  } else {
    fields.push(['IconDefault', radios().filter(':checked').val()], ['Icontype', 'default']);
  }
  if (form.host) {
    fields.push(['TargetID', String(form.host.id)]);
  }
  const button = $('#nhSubmit').addClass('is-loading');
  const answer = await post(form.host ? 'tray/edit' : 'trays/add', fields, showDialogError);
  button.removeClass('is-loading');
  if (answer === undefined) {
    return;
  }
  closeDialog();
  await Promise.all([loadTrays(), openTray(answer.id)]);
}

function showHostDialog(host) {
  form = { host, uploaded: false, uploadChosen: false, uploadId: 0 };
  const card = templateElement('modal_newtray');
  showFormDialog(card);
  const row = $('#defaultIconsSelection');
  for (const [name, b64] of Object.entries(builtInIcons()).slice(0, 5)) {
    const column = $('<div class="column is-one-fifth icon-column set-align-center"></div>').attr('data-icon', name);
    column.append($('<img alt="" width="32" height="32">').attr('src', iconSrc(b64)));
    column.append($('<br>'));
    column.append($('<input type="radio" name="defaulticon">').attr('value', name).attr('id', name));
    column.append($('<label></label>').attr('for', name).text(name));
    column.on('click', function () {
      chooseDefault(name);
    });
    row.append(column);
  }
  $('#customIconsSelection').on('click', chooseUploaded);
  $('#iconFile').on('change', function () {
    upload(this);
  });
  $('#nhSubmit').on('click', function (event) {
    event.preventDefault();
    submit();
  });
  if (!host) {
    return;
  }
  const icon = host.icon || {};
  if (icon.IsDefault) {
    if (radios().filter(function () { return this.value === icon.Defaultname; }).length) {
      chooseDefault(icon.Defaultname);
    }
  } else {
    showUploaded(icon.B64);
    form.uploaded = true;
    chooseUploaded();
  }
  $('#nhName').val(host.name);
  $('#nhShowName').prop('checked', !!host.show_name);
  // A plugin host draws its text by default, where it fits.
  $('#nhIconText').prop('checked', host.icon_text ?? !!host.plugin);
  $('#nhAutoStart').prop('checked', !!host.auto_start);
  $('#nhTooltip').val(host.tooltip);
  $('#nhCardTitle').text('Edit tray host');
  $('#nhSubmit').text('Save changes');
}

function deleteShown() {
  const host = shownHost();
  confirmDelete('Delete host ' + host.name, 'Are you sure you want to delete this host?', async function () {
    const answer = await post('tray/delete', [['Target', String(host.id)]], showDialogError);
    if (answer === undefined) {
      return false;
    }
    // The view stays until another is opened; its host is gone, so its status is not read.
    stopStatus();
    loadTrays();
    return true;
  });
}

// The buttons "new tray", and "edit" and "delete" of the host view.
export function hostDialogAction(action) {
  if (action === 'new') {
    showHostDialog(null);
  } else if (action === 'edit' && shownHost()) {
    showHostDialog(shownHost());
  } else if (action === 'delete' && shownHost()) {
    deleteShown();
  }
}
