/* The folder picker of the entry dialog: lists one folder at a time through the server; the
 * folder listed is the one chosen. Folder names are put in as text, never as markup. */
import { showDialogError } from './dialog.js';
import { post } from './server.js';

const remToPx = (rem) => 16 * rem;

export class FolderPicker {
  constructor(container) {
    this.currentFolder = '';
    this.sent = 0;
    this.applied = 0;
    this.input = $('<input class="input is-small" type="text" placeholder="/path/to/folder">');
    this.field = $('<div class="field fpick-field"></div>')
      .append($('<label class="label is-small">Folder</label>'), $('<div class="control"></div>').append(this.input));
    this.list = $('<div class="fpick-list"></div>');
    container.append(this.field, this.list);
    this.send('# INIT');
  }

  // The folder becomes current only once the server has listed it: a folder that no longer
  // exists leaves the picker on what it shows.
  setFolder(path) {
    this.send('.', path);
  }

  async send(target, from = this.currentFolder) {
    const number = ++this.sent;
    const answer = await post('folderpick', [
      ['currentfolder', from],
      ['target', target],
      ['needfolder', 'true']
    ], (reason) => showDialogError('The folder could not be listed: ' + reason));
    // An answer to an older request never replaces a newer listing.
    if (answer === undefined || number < this.applied) {
      return;
    }
    this.applied = number;
    this.show(answer);
  }

  show(answer) {
    this.list.empty().append(this.row('..', '/fonts/folderup.png'));
    for (const entry of answer.content || []) {
      this.list.append(this.row(entry.name, entry.isdir ? '/fonts/folder.png' : null));
    }
    this.currentFolder = answer.location || '';
    this.input.val(this.currentFolder);
    this.fitHeight();
  }

  row(name, picture) {
    const row = $('<div class="media fpick-row"></div>');
    const left = $('<div class="media-left"></div>');
    if (picture) {
      left.append($('<img alt="" width="16" height="16">').attr('src', picture));
    }
    row.append(left, $('<div class="media-content"></div>').text(name));
    row.on('click', () => this.send(name));
    return row;
  }

  // Fits the list into the dialog's body below the form's other fields, so that a long listing
  // scrolls inside the list instead of growing the dialog.
  fitHeight() {
    const list = this.list;
    const body = list.closest('.modal-card-body');
    if (!body.length || !list.is(':visible')) {
      return;
    }
    const tabs = body.find('#entryTabs');
    const tabsShown = tabs.length > 0 && tabs.is(':visible');
    const fields = list.closest('.entry-form').children('.field');
    const height = body.height() -
      (tabsShown ? tabs.outerHeight(true) : 0) -
      fields.eq(0).outerHeight(true) -
      fields.eq(1).outerHeight(true) -
      this.field.outerHeight(true) -
      remToPx(3 * 0.75 + 0.4) +
      (tabsShown ? remToPx(0.6) : 0);
    list.css('max-height', Math.max(height, remToPx(4)) + 'px');
  }
}
