/* The folder picker of the entry dialog, and the settings, update and licences views.
 * Folder names, settings and licence texts are put in as text, never as markup. */
'use strict';

var HOSTLOCATION = '/';

function remToPx(rem) {
  return 16 * rem;
}

// Lists one folder at a time through the server; the folder listed is the one chosen.
function Fpick(needFolder, container) {
  this.needFolder = needFolder;
  this.currentFolder = '';
  this.lastEntriesArray = [];
  this.sent = 0;
  this.applied = 0;
  var input = $('<input class="input is-small" type="text" placeholder="/path/to/folder">');
  var field = $('<div class="field fpick-field"></div>')
    .append($('<label class="label is-small">Folder</label>'), $('<div class="control"></div>').append(input));
  var list = $('<div class="fpick-list"></div>');
  container.append(field, list);
  this.elements = { container: container, field: field, input: input, list: list };
  input.val(this.currentFolder);
  this.send('# INIT', this.currentFolder);
}

Fpick.prototype.setFolder = function (path) {
  // The folder becomes current only once the server has listed it: a folder that no longer
  // exists leaves the picker on what it shows.
  this.send('.', path);
};

Fpick.prototype.send = function (target, from) {
  var self = this;
  var number = ++self.sent;
  postForm('folderpick', [
    ['currentfolder', from === undefined ? self.currentFolder : from],
    ['target', target],
    ['needfolder', 'true']
  ]).done(function (data) {
    // An answer to an older request never replaces a newer listing.
    if (number < self.applied) {
      return;
    }
    if (data.error !== undefined) {
      console.log(data.error);
      return;
    }
    self.applied = number;
    self.show(data);
  });
};

Fpick.prototype.show = function (data) {
  var self = this;
  var list = self.elements.list.empty();
  list.append(self.row('..', '/fonts/folderup.png'));
  $.each(data.content || [], function (_, entry) {
    list.append(self.row(entry.name, entry.isdir ? '/fonts/folder.png' : null));
  });
  self.currentFolder = data.location || '';
  self.elements.input.val(self.currentFolder);
  self.lastEntriesArray = data.content || [];
  self.setCorrectHeight();
};

Fpick.prototype.row = function (name, picture) {
  var self = this;
  var row = $('<div class="media fpick-row"></div>');
  var left = $('<div class="media-left"></div>');
  if (picture) {
    left.append($('<img alt="" width="16" height="16">').attr('src', picture));
  }
  row.append(left, $('<div class="media-content"></div>').text(name));
  row.on('mouseenter', function () {
    row.css('background-color', '#fffacd');
  }).on('mouseleave', function () {
    row.css('background-color', '#ffffff');
  }).on('click', function () {
    self.send(name);
  });
  return row;
};

Fpick.prototype.setCorrectHeight = function () {
  var list = this.elements.list;
  var body = list.closest('.modal-card-body');
  if (!body.length || !list.is(':visible')) {
    return;
  }
  var tabs = body.find('#entryTabs');
  var tabsShown = tabs.length && tabs.is(':visible');
  var form = list.closest('.entry-form');
  var fields = form.children('.field');
  var height = body.height() -
    (tabsShown ? tabs.outerHeight(true) : 0) -
    fields.eq(0).outerHeight(true) -
    fields.eq(1).outerHeight(true) -
    this.elements.field.outerHeight(true) -
    remToPx(3 * 0.75 + 0.4) +
    (tabsShown ? remToPx(0.6) : 0);
  list.css('max-height', Math.max(height, remToPx(4)) + 'px');
};

var Settings = {
  port: 0,
  show: function () {
    $.getJSON(HOSTLOCATION + 'settings').done(function (data) {
      Settings.draw(data);
    });
  },
  draw: function (data) {
    Settings.port = data.Port;
    var content = $('#contentScreen').empty();
    content.append($('<h2 class="title is-4 view-heading">Settings</h2>'));
    var table = $('<table class="table is-narrow is-striped is-fullwidth settings-table"></table>');
    var row = function (id, checked, name, explanation) {
      var box = $('<input type="checkbox">').attr('id', id).prop('checked', !!checked);
      var text = $('<td></td>').append($('<label></label>').attr('for', id).append($('<b></b>').text(name)), $('<br>'), explanation);
      return $('<tr></tr>').append($('<td class="set-align-right"></td>').append(box), text);
    };
    table.append(row('LocalPortExpose', data.LocalPortExpose, 'expose port', $('<span></span>').append(
      $('<span class="has-text-danger">Danger!</span>'),
      document.createTextNode(' Unrecommended, don\'t enable this unless you want the web gui to be exposed outside the localhost.'))));
    table.append(row('NotifyUpdate', data.NotifyUpdate, 'notify for new update',
      $('<span></span>').text('Notify in the tray menu and web gui when an update is available.')));
    content.append(table);
    content.append($('<input type="hidden" id="settingsPort">').val(data.Port));
    var save = $('<button id="settingsSave" class="button is-success">save</button>').on('click', Settings.submit);
    content.append($('<div class="buttons is-right settings-buttons"></div>').append(save));
  },
  submit: function () {
    postForm('settings/save', [
      ['Port', String(Settings.port)],
      ['NotifyUpdate', $('#NotifyUpdate').prop('checked') ? 'true' : 'false'],
      ['LocalPortExpose', $('#LocalPortExpose').prop('checked') ? 'true' : 'false']
    ]).done(function (data) {
      if (data && data.error !== undefined) {
        FlashBackground.red();
        return;
      }
      Settings.draw(data);
      FlashBackground.green();
    });
  }
};

var UpdateChecker = {
  section: null,
  link: null,
  check: function () {
    UpdateChecker.section = $('#updateSection');
    UpdateChecker.link = $('#updateUrl');
    $.getJSON(HOSTLOCATION + 'updates').done(function (data) {
      if (data.hasNew === false) {
        return;
      }
      UpdateChecker.section.removeClass('set-hidden');
    });
  }
};

var Licenses = {
  show: function () {
    if (!Licenses.data) {
      $.getJSON(HOSTLOCATION + 'licenses').done(function (data) {
        Licenses.data = data || [];
        Licenses.show();
      });
      return;
    }
    var content = $('#contentScreen').empty();
    content.append($('<h2 class="title is-4 view-heading">Licenses</h2>'));
    $.each(Licenses.data, function (_, item) {
      var block = $('<div class="license-block"></div>');
      var name = $('<p class="is-size-5 license-name"></p>').text(item.name);
      var hidden = $('<div class="license-body set-hidden"></div>');
      var href = safeHref(item.site);
      var site = href ? $('<a target="_blank" rel="noopener"></a>').attr('href', href) : $('<span></span>');
      hidden.append(site.text(item.site), $('<br>'), $('<p class="license-text"></p>').text(item.license));
      name.on('click', function () {
        hidden.toggleClass('set-hidden');
      });
      block.append(name, hidden);
      content.append(block);
    });
  }
};
