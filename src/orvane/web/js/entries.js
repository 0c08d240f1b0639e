/* The entry editor: the menu list of the shown host, the dialog that adds or edits one entry
 * (one form per entry type), the API test, moves, deletes and separators.
 * Names, tooltips, addresses and commands are put in as text, never as markup. */
'use strict';

var entries = {
  onClick: function (action, element, onButton) {
    var id = Number(element.attr('data-id'));
    switch (action) {
      case 'add':
        if (onButton) {
          entries.showForm(null);
        } else {
          entries.switchTab(element.attr('data-open'));
        }
        break;
      case 'edit':
        entries.editEntry(id);
        break;
      case 'move':
        entries.move(id, element.attr('data-direction'));
        break;
      case 'delete':
        entries.confirmDelete(id);
        break;
      case 'addSeparator':
        entries.addSeparator();
        break;
      case 'submit':
        entries.submit(element);
        break;
      case 'apiswitch':
        entries.edit.add.forms.apiget.choose(element.attr('data-act'));
        break;
      case 'apitest':
        entries.edit.add.forms.apiget.test(element);
        break;
    }
  },

  host: function () {
    return newhost.selectedTray;
  },
  list: function () {
    var host = entries.host();
    return (host && host.tentries) || [];
  },
  find: function (id) {
    var list = entries.list();
    for (var i = 0; i < list.length; i++) {
      if (list[i].id === id) {
        return i;
      }
    }
    return -1;
  },

  // The menu list under "Menu" of the host view.
  drawList: function (host) {
    var box = $('#trayEntries').empty();
    var list = host.tentries || [];
    var n = list.length;
    $.each(list, function (position, entry) {
      var row = $('<div class="media entry-row"></div>').attr('data-id', entry.id);
      row.append($('<div class="media-left"></div>').text('#'));
      var middle = $('<div class="media-content"></div>');
      middle.append($('<span class="entry-name"></span>').text(entry.dtype === 'separator' ? 'Separator' : entry.name));
      middle.append($('<br>'));
      middle.append(entries.describe(entry));
      row.append(middle);

      var buttons = $('<div class="buttons are-small set-align-right entry-buttons"></div>');
      if (entry.dtype !== 'separator') {
        buttons.append(entries.smallButton('edit', 'zmdi-edit', entry.id, 'edit'));
      }
      if (n > 1) {
        var down = entries.smallButton('move', 'zmdi-caret-down', entry.id, 'move down').attr('data-direction', 'down');
        var up = entries.smallButton('move', 'zmdi-caret-up', entry.id, 'move up').attr('data-direction', 'up');
        if (position === 0) {
          buttons.append(down, entries.placeholder());
        } else if (position === n - 1) {
          buttons.append(entries.placeholder(), up);
        } else {
          buttons.append(down, up);
        }
      }
      if (entry.dtype === 'settings') {
        buttons.append(entries.placeholder());
      } else {
        buttons.append(entries.smallButton('delete', 'zmdi-close', entry.id, 'delete').addClass('is-danger is-outlined'));
      }
      row.append($('<div class="media-right"></div>').append(buttons));
      box.append(row);
    });
    if (n === 0) {
      box.append($('<p class="has-text-grey is-size-7"></p>').text('This menu is empty.'));
    }
  },
  smallButton: function (action, icon, id, title) {
    return $('<button class="button is-small is-size-8"></button>')
      .attr({ 'data-type': 'entries', 'data-d': action, 'data-id': id, title: title })
      .append($('<span class="icon"></span>').append($('<i class="zmdi"></i>').addClass(icon)));
  },
  placeholder: function () {
    return $('<button class="button is-small is-size-8 empty-button" tabindex="-1" aria-hidden="true"><span class="icon"></span></button>');
  },
  describe: function (entry) {
    var data = entry.data || {};
    var small = $('<small class="entry-description"></small>');
    switch (entry.dtype) {
      case 'openurl':
        small.append(document.createTextNode('Opens url '), $('<i></i>').text(cleanLong(data.location, 40, 15)));
        break;
      case 'command':
        small.append(document.createTextNode('Runs command '), $('<i></i>').text(data.command || ''));
        break;
      case 'apiget':
        var href = safeHref(data.apiurl);
        var link = href ? $('<a target="_blank" rel="noopener"></a>').attr('href', href) : $('<i></i>');
        small.append(document.createTextNode('Fetches '), link.text('data'));
        if (data.dtype === 'openurl') {
          small.append(document.createTextNode(' and opens an url'));
        } else if (data.dtype === 'command') {
          small.append(document.createTextNode(' and runs a command'));
        }
        break;
      case 'separator':
        small.text('Separates the menu');
        break;
      case 'settings':
        small.text('Opens this settings page');
        break;
      case 'openfolder':
        small.append(document.createTextNode('Opens the folder '), $('<i></i>').text(cleanLong(data.location, 40, 14)));
        break;
    }
    return small;
  },

  editEntry: function (id) {
    var index = entries.find(id);
    if (index < 0) {
      return;
    }
    entries.showForm(entries.list()[index]);
  },

  move: function (id, direction) {
    var list = entries.list();
    var index = entries.find(id);
    var other = direction === 'down' ? index + 1 : index - 1;
    if (index < 0 || other < 0 || other >= list.length) {
      return;
    }
    var hostId = entries.host().id;
    postForm('tray/entry/swap', [['Swap', String(id)], ['With', String(list[other].id)], ['TargetHost', String(hostId)]])
      .done(function () {
        openTray(hostId);
      });
  },

  confirmDelete: function (id) {
    var index = entries.find(id);
    if (index < 0) {
      return;
    }
    var entry = entries.list()[index];
    var hostId = entries.host().id;
    modal.showDeleteConfirm(function (button) {
      button.addClass('is-loading');
      postForm('tray/entry/delete', [['TargetHost', String(hostId)], ['ID', String(id)]]).done(function (data) {
        if (data && data.error !== undefined) {
          modal.showError(data.error);
          return;
        }
        openTray(hostId);
        modal.close();
      }).fail(function (xhr) {
        modal.showError(failureText(xhr));
      }).always(function () {
        button.removeClass('is-loading');
      });
    }, 'Delete entry', 'Are you sure you want to delete `' + entry.name + '`');
  },

  addSeparator: function () {
    var hostId = entries.host().id;
    postForm('tray/entry/add/separator', [['TargetHost', String(hostId)]]).done(function () {
      openTray(hostId);
    });
  },

  tabs: [
    ['openfolder', 'Open folder'],
    ['openurl', 'Open url'],
    ['command', 'Run command'],
    ['apiget', 'GET API']
  ],

  showForm: function (entry) {
    var add = entries.edit.add;
    add.data = { isedit: false, entryid: -1, type: '' };

    var card = $('<div class="modal-card entry-card"></div>');
    var head = $('<header class="modal-card-head"></header>');
    head.append($('<p id="entryCardTitle" class="modal-card-title">Add new menu entry</p>'));
    head.append($('<button class="delete" aria-label="close" data-type="modal"></button>'));

    var body = $('<section class="modal-card-body entry-body"></section>');
    var tabList = $('<ul></ul>');
    $.each(entries.tabs, function (_, tab) {
      tabList.append($('<li></li>').attr('id', 'addA' + tab[0]).append(
        $('<a></a>').attr({ 'data-type': 'entries', 'data-d': 'add', 'data-open': tab[0] }).text(tab[1])));
    });
    var tabRow = $('<div id="entryTabs" class="tabs is-centered is-small"></div>').append(tabList);
    body.append(tabRow);

    var foot = $('<footer class="modal-card-foot"></footer>');
    var submit = $('<button id="entrySubmit" class="button is-success" data-type="entries" data-d="submit">Create</button>');
    foot.append(submit, $('<button class="button" data-type="modal">Cancel</button>'));
    foot.append($('<p class="help is-danger server-error set-hidden"></p>'));
    card.append(head, body, foot);
    modal.showNotClosable(card);

    $.each(['openfolder', 'openurl', 'command', 'apiget', 'settings'], function (_, type) {
      body.append(add.forms[type].create());
    });

    if (entry) {
      add.data.isedit = true;
      add.data.entryid = entry.id;
      add.data.type = entry.dtype;
      submit.text('Save');
      tabRow.addClass('set-hidden');
      $('#entryCardTitle').text('Edit menu entry');
    } else {
      add.data.type = 'openurl';
      $('#addA' + add.data.type).addClass('is-active');
    }
    var form = add.forms[add.data.type];
    if (!form) {
      // A type without a form (a separator has nothing to edit).
      modal.close();
      return;
    }
    form.container.removeClass('set-hidden');
    if (entry) {
      form.populate(entry);
    }
  },

  switchTab: function (type) {
    var add = entries.edit.add;
    if (add.data.isedit || !add.forms[type]) {
      return;
    }
    $('#addA' + add.data.type).removeClass('is-active');
    add.data.type = type;
    $('#addA' + type).addClass('is-active');
    $.each(add.forms, function (_, form) {
      form.container.addClass('set-hidden');
    });
    add.forms[type].container.removeClass('set-hidden');
    if (type === 'openfolder') {
      add.forms.openfolder.picker.setCorrectHeight();
    }
  },

  submit: function (button) {
    var add = entries.edit.add;
    var form = add.forms[add.data.type];
    if (!form) {
      return;
    }
    var hostId = entries.host().id;
    var fields = form.submit();
    fields.push(['TargetHost', String(hostId)]);
    if (add.data.isedit) {
      fields.push(['ID', String(add.data.entryid)]);
    }
    if (add.data.type === 'apiget') {
      // The interval goes last, as the form lists it.
      fields.push(['Interval', String(add.forms.apiget.interval())]);
    }
    button.addClass('is-loading');
    postForm('tray/entry/add/' + add.data.type, fields).done(function (data) {
      if (data && data.error !== undefined) {
        modal.showError(data.error);
        return;
      }
      openTray(hostId);
      modal.close();
    }).fail(function (xhr) {
      modal.showError(failureText(xhr));
    }).always(function () {
      button.removeClass('is-loading');
    });
  },

  // Form parts.
  field: function (label, input) {
    var field = $('<div class="field"></div>');
    field.append($('<label class="label is-small"></label>').text(label));
    field.append($('<div class="control"></div>').append(input));
    return field;
  },
  textInput: function (placeholder, value) {
    var input = $('<input class="input is-small" type="text">').attr('placeholder', placeholder);
    if (value !== undefined) {
      input.val(value);
    }
    return input;
  },
  // A form with "Name" and "Tooltip" at its top.
  namedForm: function (id) {
    var form = {
      container: $('<div class="entry-form set-hidden"></div>').attr('id', id),
      name: entries.textInput('name'),
      tooltip: entries.textInput('name')
    };
    form.container.append(entries.field('Name', form.name), entries.field('Tooltip', form.tooltip));
    form.populateNames = function (entry) {
      form.name.val(entry.name);
      form.tooltip.val(entry.tooltip);
    };
    form.nameFields = function () {
      return [['Name', form.name.val()], ['Tooltip', form.tooltip.val()]];
    };
    return form;
  }
};

entries.edit = {
  add: {
    data: { isedit: false, entryid: -1, type: '' },
    forms: {
      openurl: {
        create: function () {
          var form = entries.namedForm('addUrlDiv');
          this.base = form;
          this.container = form.container;
          this.location = entries.textInput('https://duckduckgo.com/', 'duckduckgo.com');
          form.container.append(entries.field('Open url', this.location));
          return this.container;
        },
        populate: function (entry) {
          this.base.populateNames(entry);
          this.location.val((entry.data || {}).location);
        },
        submit: function () {
          return this.base.nameFields().concat([['Location', this.location.val()]]);
        }
      },
      command: {
        create: function () {
          var form = entries.namedForm('addCommandDiv');
          this.base = form;
          this.container = form.container;
          this.command = entries.textInput('command input.txt -verbose');
          form.container.append(entries.field('Command', this.command));
          return this.container;
        },
        populate: function (entry) {
          this.base.populateNames(entry);
          this.command.val((entry.data || {}).command);
        },
        submit: function () {
          return this.base.nameFields().concat([['Command', this.command.val()]]);
        }
      },
      openfolder: {
        create: function () {
          var form = entries.namedForm('addOpenfolder');
          this.base = form;
          this.container = form.container;
          var holder = $('<div class="fpick"></div>');
          form.container.append(holder);
          this.picker = new Fpick(true, holder);
          return this.container;
        },
        populate: function (entry) {
          this.base.populateNames(entry);
          this.picker.setFolder((entry.data || {}).location || '');
          this.picker.setCorrectHeight();
        },
        submit: function () {
          // The folder the picker lists, not what was typed into its field.
          return this.base.nameFields().concat([['Location', this.picker.currentFolder]]);
        }
      },
      settings: {
        create: function () {
          var form = entries.namedForm('addSettingsdiv');
          this.base = form;
          this.container = form.container;
          return this.container;
        },
        populate: function (entry) {
          this.base.populateNames(entry);
        },
        submit: function () {
          return this.base.nameFields();
        }
      },
      apiget: {
        selectedAction: 'nothing',
        create: function () {
          var self = this;
          self.selectedAction = 'nothing';
          self.container = $('<div id="addApigetDiv" class="entry-form set-hidden"></div>');
          // The example feed of this very server, as an address the tray process can fetch.
          self.apiurl = entries.textInput('https://wttr.in/Paris?format=j1', window.location.protocol + '//' + window.location.host + '/api/example');
          self.name = entries.textInput('name');
          self.tooltip = entries.textInput('name');
          self.container.append(entries.field('API Url', self.apiurl), entries.field('Name', self.name),
            entries.field('Tooltip', self.tooltip));

          var actions = $('<div class="buttons has-addons api-actions"></div>');
          self.actionButtons = {};
          $.each([['nothing', 'Do nothing'], ['openurl', 'Open url'], ['command', 'Run command']], function (_, act) {
            var b = $('<button class="button is-small"></button>')
              .attr({ 'data-type': 'entries', 'data-d': 'apiswitch', 'data-act': act[0] }).text(act[1]);
            self.actionButtons[act[0]] = b;
            actions.append(b);
          });
          self.actionButtons.nothing.addClass('is-selected is-success');

          self.hours = $('<input class="input is-small is-time" type="text" inputmode="numeric" placeholder="0">');
          self.minutes = $('<input class="input is-small is-time" type="text" inputmode="numeric" placeholder="0" value="1">');
          self.seconds = $('<input class="input is-small is-time" type="text" inputmode="numeric" placeholder="0">');
          var every = $('<div class="field is-grouped interval-fields"></div>');
          $.each([[self.hours, 'hour'], [self.minutes, 'min'], [self.seconds, 'sec']], function (_, part) {
            every.append($('<div class="control interval-part"></div>').append(part[0],
              $('<span class="is-size-7 set-padding-right-5px interval-unit"></span>').text(part[1])));
          });

          var row = $('<div class="columns api-row"></div>');
          row.append($('<div class="column"></div>').append($('<label class="label is-small">On click</label>'), actions));
          row.append($('<div class="column is-narrow"></div>').append($('<label class="label is-small">Update every</label>'), every));
          self.container.append(row);

          self.url = entries.textInput('https://www.bing.com/search?q=weather+{{[[0]].City}}');
          self.command = entries.textInput('notify-send {{[[0]].City}}');
          self.urlField = entries.field('Open URL', self.url).addClass('set-hidden');
          self.commandField = entries.field('Run command', self.command).addClass('set-hidden');
          self.container.append(self.urlField, self.commandField);

          self.output = $('<div class="column api-output"></div>');
          self.container.append($('<div class="columns is-mobile"></div>').append(
            $('<div class="column is-2"></div>').append(
              $('<button class="button is-info is-small" data-type="entries" data-d="apitest">Test</button>')),
            self.output));
          return self.container;
        },
        choose: function (act) {
          if (!this.actionButtons[act]) {
            return;
          }
          this.actionButtons[this.selectedAction].removeClass('is-selected is-success');
          this.fieldOf(this.selectedAction).addClass('set-hidden');
          this.selectedAction = act;
          this.fieldOf(act).removeClass('set-hidden');
          this.actionButtons[act].addClass('is-selected is-success');
        },
        fieldOf: function (act) {
          if (act === 'openurl') {
            return this.urlField;
          }
          return act === 'command' ? this.commandField : $();
        },
        interval: function () {
          var number = function (input) {
            var value = parseInt($.trim(input.val()), 10);
            return isNaN(value) || value < 0 ? 0 : value;
          };
          return number(this.hours) * 3600 + number(this.minutes) * 60 + number(this.seconds);
        },
        populate: function (entry) {
          var data = entry.data || {};
          this.apiurl.val(data.apiurl);
          this.name.val(data.template_name);
          this.tooltip.val(data.template_tooltip);
          var interval = Number(data.interval) || 0;
          this.hours.val(Math.floor(interval / 3600));
          this.minutes.val(Math.floor((interval % 3600) / 60));
          this.seconds.val(interval % 60);
          if (data.dtype === 'openurl') {
            this.url.val(data.template_url);
          } else if (data.dtype === 'command') {
            this.command.val(data.template_command);
          }
          this.choose(data.dtype === 'openurl' || data.dtype === 'command' ? data.dtype : 'nothing');
        },
        values: function () {
          return [
            ['Name', this.name.val()],
            ['Tooltip', this.tooltip.val()],
            ['DType', this.selectedAction],
            ['Command', this.command.val()],
            ['Location', this.url.val()],
            ['ApiURL', this.apiurl.val()]
          ];
        },
        submit: function () {
          return this.values();
        },
        test: function (button) {
          var self = this;
          button.addClass('is-loading');
          postForm('tray/entry/add/apiget/test', self.values().concat([['Interval', String(self.interval())]]))
            .done(function (data) {
              var table = $('<table class="table is-bordered is-fullwidth api-test-table"></table>');
              $.each(data || {}, function (key, value) {
                var row = $('<tr></tr>');
                row.append($('<th class="is-small-medium"></th>').text(key));
                row.append($('<td></td>').text(value));
                table.append(row);
              });
              self.output.empty().append(table);
            }).fail(function (xhr) {
              self.output.empty().append($('<p class="help is-danger"></p>').text(failureText(xhr)));
            }).always(function () {
              button.removeClass('is-loading');
            });
        }
      }
    }
  }
};
