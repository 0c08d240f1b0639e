/* The page shell: start-up, the tray list, the host view with its live status, the tray-host
 * dialog, the dialog layer and the small helpers the other scripts share.
 * Every text that comes from the server is put in with .text(), .val(), .attr() or through
 * mustache's escaping {{ }}: never as markup. */
'use strict';

var icons = {
  dmap: {}
};

var templates = {
  tmap: {},
  GetHtmlString: function (name) {
    return base64ToText(templates.tmap[name] || '');
  },
  GetElement: function (name) {
    return $($.parseHTML(templates.GetHtmlString(name).trim()));
  }
};

var preloader = {
  required: 3,
  start: 0,
  ready: false,
  count: function () {
    preloader.start++;
    if (preloader.start === preloader.required) {
      setTimeout(onSiteReady, 250);
    }
  }
};

var Trays = {
  lastData: [],
  getTrays: function (firstload) {
    return $.getJSON(HOSTLOCATION + 'trays/').done(function (data) {
      Trays.lastData = data || [];
      Trays.draw();
      if (firstload) {
        preloader.count();
      }
    });
  },
  draw: function () {
    var list = $('#trayList').empty();
    $.each(Trays.lastData, function (_, host) {
      var row = $('<div class="panel-block is-active tray-row"></div>').attr('data-id', host.id);
      row.append($('<img class="tray-list-icon" alt="">').attr('src', iconSrc(host.icon ? host.icon.B64 : '')));
      row.append($('<span class="tray-row-name"></span>').text(host.name));
      list.append(row);
    });
    if (Trays.lastData.length === 0) {
      list.append($('<div class="panel-block has-text-grey is-size-7"></div>').text('No tray hosts yet.'));
    }
  }
};

// A picture address for the base64 text of an .ico file.
function iconSrc(b64) {
  return 'data:image/x-icon;base64, ' + (b64 || '');
}

function base64ToText(b64) {
  var binary = atob(b64);
  var bytes = new Uint8Array(binary.length);
  for (var i = 0; i < binary.length; i++) {
    bytes[i] = binary.charCodeAt(i);
  }
  return new TextDecoder().decode(bytes);
}

// Only web addresses and our own paths become links: a "javascript:" address from a user's
// entry must not run when clicked.
function safeHref(url) {
  var text = String(url || '');
  return /^(https?:\/\/|\/(?!\/))/i.test(text) ? text : null;
}

// The message of a failed request: the server's {"message"} when there is one.
function failureText(xhr) {
  var message = xhr && xhr.responseJSON && xhr.responseJSON.message;
  if (message) {
    return 'The server refused the request: ' + message;
  }
  return xhr && xhr.status ? 'The request failed (status ' + xhr.status + ').' : 'The server did not answer.';
}

function postForm(route, fields) {
  var form = new FormData();
  $.each(fields, function (_, pair) {
    form.append(pair[0], pair[1]);
  });
  return $.ajax({
    url: HOSTLOCATION + route,
    type: 'POST',
    data: form,
    processData: false,
    contentType: false,
    dataType: 'json'
  });
}

function cleanLong(text, max, begin) {
  // Whole characters, so that a shortened text never splits one in two.
  var chars = Array.from(String(text == null ? '' : text));
  if (chars.length <= max) {
    return chars.join('');
  }
  return chars.slice(0, begin).join('') + '...' + chars.slice(chars.length - (max - begin - 3)).join('');
}

var FlashBackground = {
  colours: { red: '#f14668', green: '#48c774', blue: '#3298dc' },
  flash: function (element, colour) {
    var el = element ? $(element) : $('#contentBox');
    el.each(function () {
      this.setAttribute('data-flash', colour);
      if (this.animate) {
        this.animate([
          { backgroundColor: '#ffffff' },
          { backgroundColor: FlashBackground.colours[colour] },
          { backgroundColor: '#ffffff' }
        ], { duration: 800, easing: 'linear' });
      }
    });
  },
  red: function (element) { FlashBackground.flash(element, 'red'); },
  green: function (element) { FlashBackground.flash(element, 'green'); },
  blue: function (element) { FlashBackground.flash(element, 'blue'); }
};

var modal = {
  canclose: true,
  show: function (content) {
    modal.canclose = true;
    modal.open(content);
  },
  showNotClosable: function (content) {
    modal.canclose = false;
    modal.open(content);
  },
  open: function (content) {
    var div = $('#modalDiv').empty();
    div.append($('<div class="modal-background" id="modalBackground"></div>'));
    div.append(content);
    div.addClass('is-active');
  },
  close: function () {
    $('#modalDiv').removeClass('is-active');
  },
  showDeleteConfirm: function (onSubmit, title, text) {
    var card = $('<div class="modal-card confirm-card"></div>');
    var head = $('<header class="modal-card-head"></header>');
    head.append($('<p class="modal-card-title"></p>').text(title));
    head.append($('<button class="delete" aria-label="close" data-type="modal"></button>'));
    var body = $('<section class="modal-card-body"></section>').append($('<p></p>').text(text));
    var foot = $('<footer class="modal-card-foot"></footer>');
    var submit = $('<button class="button is-warning confirm-delete">Delete</button>');
    submit.on('click', function () {
      onSubmit(submit);
    });
    foot.append(submit, $('<button class="button" data-type="modal">Cancel</button>'));
    foot.append($('<p class="help is-danger server-error set-hidden"></p>'));
    card.append(head, body, foot);
    modal.show(card);
  },
  // Keeps the dialog open and tells why the server refused its change.
  showError: function (message) {
    $('#modalDiv .server-error').text(message).removeClass('set-hidden');
  }
};

function trayTagShouldRestart(flag) {
  var mark = $('#trayTagRestart');
  if (flag) {
    mark.removeClass('set-hidden');
    FlashBackground.blue(mark);
  } else {
    mark.addClass('set-hidden');
  }
}

var StatusChecker = {
  ttag: null,
  isRunning: false,
  states: {
    0: ['stopped', 'is-danger'],
    1: ['error', 'is-warning'],
    2: ['running', 'is-success'],
    3: ['starting', 'is-warning']
  },
  setState: function (tag, state) {
    var look = StatusChecker.states[state];
    if (!tag || !look) {
      return;
    }
    tag.text(look[0]).removeClass('is-danger is-warning is-success').addClass(look[1]);
  },
  follow: function (tag) {
    StatusChecker.ttag = tag;
    if (!StatusChecker.isRunning) {
      StatusChecker.isRunning = true;
      setInterval(StatusChecker.tick, 500);
    }
  },
  tick: function () {
    if (!newhost.selectedTray) {
      return;
    }
    $.getJSON(HOSTLOCATION + 'tray/status/' + encodeURIComponent(newhost.selectedTray.id)).done(function (data) {
      StatusChecker.setState(StatusChecker.ttag, data.state);
    });
  }
};

function openTray(id) {
  return $.getJSON(HOSTLOCATION + 'tray/' + encodeURIComponent(id)).done(function (data) {
    newhost.selectedTray = data;
    var content = $('#contentScreen').empty();
    content.append($.parseHTML(Mustache.render(templates.GetHtmlString('host'), data)));

    var icon = data.icon || {};
    var b64 = icon.IsDefault ? icons.dmap[icon.Defaultname] : icon.B64;
    $('#hostTitleIcon').prepend($('<img class="host-title-icon" alt="" width="32" height="32">').attr('src', iconSrc(b64)));
    $('#hostIconCell').append($('<img class="host-cell-icon" alt="" width="42" height="42">').attr('src', iconSrc(b64)));

    trayTagShouldRestart(data.restartrequired);

    var tag = $('<span class="tag is-medium set-align-right"></span>');
    StatusChecker.setState(tag, data.state);
    $('#trayTag').append(tag);
    StatusChecker.follow(tag);

    entries.drawList(data);
  });
}

function hostAction(action, onShownHost) {
  if (!onShownHost) {
    $.get(HOSTLOCATION + (action === 'stop' ? 'trays/stop' : 'trays/start'));
    return;
  }
  if (!newhost.selectedTray) {
    return;
  }
  var id = encodeURIComponent(newhost.selectedTray.id);
  if (action === 'stop') {
    $.get(HOSTLOCATION + 'tray/action/stop/' + id);
  } else {
    $.get(HOSTLOCATION + 'tray/action/start/' + id);
    trayTagShouldRestart(false);
  }
}

var newhost = {
  selectedTray: null,
  formData: {},
  reset: function () {
    newhost.formData = { hasUploaded: false, hasUploadedSelected: false, iID: 0, isEdit: false, forHostID: 0 };
  },
  onClick: function (action) {
    if (action === 'new') {
      newhost.pop();
    } else if (action === 'edit' && newhost.selectedTray) {
      newhost.popEdit();
    } else if (action === 'delete' && newhost.selectedTray) {
      newhost.confirmDelete();
    }
  },
  pop: function () {
    newhost.reset();
    modal.showNotClosable(templates.GetElement('modal_newtray'));
    var row = $('#defaultIconsSelection').empty();
    $.each(Object.keys(icons.dmap).slice(0, 5), function (_, name) {
      var column = $('<div class="column is-one-fifth icon-column set-align-center"></div>').attr('data-icon', name);
      column.append($('<img alt="" width="32" height="32">').attr('src', iconSrc(icons.dmap[name])));
      column.append($('<br>'));
      column.append($('<input type="radio" name="defaulticon">').attr('value', name).attr('id', name));
      column.append($('<label></label>').attr('for', name).text(name));
      row.append(column);
    });
  },
  popEdit: function () {
    var host = newhost.selectedTray;
    newhost.pop();
    newhost.formData.isEdit = true;
    newhost.formData.forHostID = host.id;
    var icon = host.icon || {};
    if (icon.IsDefault) {
      var radio = newhost.radios().filter(function () {
        return this.value === icon.Defaultname;
      });
      if (radio.length) {
        radio.prop('checked', true);
        newhost.markChosen('#defaultIconsSelection');
      }
    } else {
      // The current uploaded icon counts as chosen; the server keeps it for upload id 0.
      $('#iconUpload').empty().append($('<img class="uploaded-icon" alt="" width="58" height="58">').attr('src', iconSrc(icon.B64)));
      newhost.formData.hasUploaded = true;
      newhost.formData.hasUploadedSelected = true;
      newhost.markChosen('#customIconsSelection');
    }
    $('#nhName').val(host.name);
    $('#nhShowName').prop('checked', !!host.show_name);
    $('#nhAutoStart').prop('checked', !!host.auto_start);
    $('#nhTooltip').val(host.tooltip);
    $('#nhCardTitle').text('Edit tray host');
    $('#nhSubmit').text('Save changes');
  },
  radios: function () {
    return $('#defaultIconsSelection input[name="defaulticon"]');
  },
  markChosen: function (area) {
    $('#defaultIconsSelection, #customIconsSelection').removeClass('icon-div-is-selected');
    $(area).addClass('icon-div-is-selected');
  },
  chooseDefault: function (name) {
    newhost.radios().filter(function () {
      return this.value === name;
    }).prop('checked', true);
    newhost.formData.hasUploadedSelected = false;
    newhost.markChosen('#defaultIconsSelection');
  },
  chooseCustom: function () {
    if (!newhost.formData.hasUploaded) {
      return;
    }
    newhost.formData.hasUploadedSelected = true;
    newhost.radios().prop('checked', false);
    newhost.markChosen('#customIconsSelection');
  },
  upload: function (input) {
    var file = input.files && input.files[0];
    if (!file) {
      return;
    }
    // The server takes icons sent as image/x-icon only; browsers on Linux label .ico files
    // image/vnd.microsoft.icon, which would refuse every real icon there.
    if (/\.ico$/i.test(file.name) || file.type === 'image/vnd.microsoft.icon') {
      file = new File([file], file.name, { type: 'image/x-icon' });
    }
    var form = new FormData();
    form.append('icon', file);
    // Lets the same file be chosen again after a refusal.
    input.value = '';
    $.ajax({
      url: HOSTLOCATION + 'icons/add',
      type: 'POST',
      data: form,
      processData: false,
      contentType: false,
      dataType: 'json'
    }).done(function (data) {
      var cell = $('#iconUpload').empty();
      if (data.Error === undefined) {
        cell.append($('<img class="uploaded-icon" alt="" width="58" height="58">').attr('src', iconSrc(data.B64)));
        newhost.formData.hasUploaded = true;
        newhost.formData.iID = data.ID;
        newhost.chooseCustom();
      } else {
        cell.append($('<p class="help is-danger upload-error"></p>').text(data.Error));
        newhost.formData.hasUploaded = false;
        newhost.formData.hasUploadedSelected = false;
        $('#customIconsSelection').removeClass('icon-div-is-selected');
      }
    });
  },
  check: function () {
    var ok = true;
    var name = $('#nhName');
    if ($.trim(name.val()) === '') {
      name.addClass('is-danger');
      $('#nhNameHelp').removeClass('set-hidden');
      ok = false;
    } else {
      name.removeClass('is-danger');
      $('#nhNameHelp').addClass('set-hidden');
    }
    if (newhost.radios().filter(':checked').length === 0 && !newhost.formData.hasUploadedSelected) {
      $('#nhIconLabel').addClass('is-danger has-text-danger');
      $('#nhIconHelp').removeClass('set-hidden');
      ok = false;
    } else {
      $('#nhIconLabel').removeClass('is-danger has-text-danger');
      $('#nhIconHelp').addClass('set-hidden');
    }
    return ok;
  },
  submit: function () {
    if (!newhost.check()) {
      return;
    }
    var f = newhost.formData;
    var fields = [
      ['Name', $('#nhName').val()],
      ['ShowName', $('#nhShowName').prop('checked') ? 'true' : 'false'],
      ['AutoStart', $('#nhAutoStart').prop('checked') ? 'true' : 'false'],
      ['Tooltip', $('#nhTooltip').val()]
    ];
    if (f.hasUploadedSelected) {
      fields.push(['IconID', String(f.iID)], ['Icontype', 'custom']);
    } else {
      fields.push(['IconDefault', newhost.radios().filter(':checked').val()], ['Icontype', 'default']);
    }
    if (f.isEdit) {
      fields.push(['TargetID', String(f.forHostID)]);
    }
    var button = $('#nhSubmit').addClass('is-loading');
    postForm(f.isEdit ? 'tray/edit' : 'trays/add', fields).done(function (data) {
      if (data && data.error !== undefined) {
        modal.showError(data.error);
        return;
      }
      if (f.isEdit) {
        openTray(data.id);
        Trays.getTrays(false);
      } else {
        Trays.getTrays(false);
        openTray(data.id);
      }
      modal.close();
    }).fail(function (xhr) {
      modal.showError(failureText(xhr));
    }).always(function () {
      button.removeClass('is-loading');
    });
  },
  confirmDelete: function () {
    var host = newhost.selectedTray;
    modal.showDeleteConfirm(function (button) {
      button.addClass('is-loading');
      postForm('tray/delete', [['Target', String(host.id)]]).done(function (data) {
        if (data && data.error !== undefined) {
          console.log('jerror ' + data.error);
          modal.showError(data.error);
          return;
        }
        Trays.getTrays(false);
        modal.close();
      }).fail(function (xhr) {
        modal.showError(failureText(xhr));
      }).always(function () {
        button.removeClass('is-loading');
      });
    }, 'Delete host ' + host.name, 'Are you sure you want to delete this host?');
  }
};

function dispatch(type, action, element, onButton) {
  switch (type) {
    case 'hostAction':
      hostAction(action, onButton);
      break;
    case 'host':
      newhost.onClick(action);
      break;
    case 'modal':
      modal.close();
      break;
    case 'entries':
      entries.onClick(action, element, onButton);
      break;
    case 'settings':
      if (!onButton && action === 'show') {
        Settings.show();
      }
      break;
    case 'licenses':
      if (!onButton) {
        Licenses.show();
      }
      break;
  }
}

function installClickHandlers() {
  $(document).on('click', 'button', function (event) {
    var type = $(this).attr('data-type');
    if (!type) {
      return;
    }
    event.preventDefault();
    dispatch(type, $(this).attr('data-d'), $(this), true);
  });
  $(document).on('click', 'a', function (event) {
    var type = $(this).attr('data-type');
    if (!type) {
      return;
    }
    event.preventDefault();
    dispatch(type, $(this).attr('data-d'), $(this), false);
  });
  $(document).on('click', '#trayList .tray-row', function () {
    openTray($(this).attr('data-id'));
  });
}

// The dialog layer's background and the tray-host dialog: installed once, they act on
// whichever dialog is shown.
function installDialogHandlers() {
  $(document).on('click', '#modalBackground', function () {
    if (modal.canclose) {
      modal.close();
    }
  });
  $(document).on('click', '#defaultIconsSelection .icon-column', function () {
    newhost.chooseDefault($(this).attr('data-icon'));
  });
  $(document).on('click', '#customIconsSelection', function () {
    newhost.chooseCustom();
  });
  $(document).on('change', '#iconFile', function () {
    newhost.upload(this);
  });
  $(document).on('click', '#nhSubmit', function (event) {
    event.preventDefault();
    newhost.submit();
  });
}

function onSiteReady() {
  if (preloader.ready) {
    return;
  }
  preloader.ready = true;
  installDialogHandlers();
  UpdateChecker.check();
  var wanted = new URLSearchParams(window.location.search).get('t');
  if (wanted !== null) {
    openTray(wanted);
  } else if (Trays.lastData.length === 0) {
    Settings.show();
  } else {
    openTray(Trays.lastData[0].id);
  }
}

$(function () {
  installClickHandlers();
  $.getJSON(HOSTLOCATION + 'icons/').done(function (data) {
    icons.dmap = data || {};
    preloader.count();
  });
  $.getJSON(HOSTLOCATION + 'templates/').done(function (data) {
    templates.tmap = data || {};
    preloader.count();
  });
  Trays.getTrays(true);
});
