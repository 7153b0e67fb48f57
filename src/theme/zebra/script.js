// The zebra theme's script. It reveals censored content (adult content once
// the visitor confirms their age, remembered for one day; content-warned
// content on a click), folds the site menu behind a button on narrow
// screens and shows a post's picture large in a viewer of its own. Without
// it the page still works: the menu stays open, the picture is a link to
// its largest view, and censored content stays hidden.
//
// The page is built by the program; this script adds its controls to it
// through the DOM alone (no markup strings from the page, no inline styles
// or scripts), so a Content-Security-Policy of 'self' lets it run.
(function () {
  'use strict';

  var DAY_MS = 24 * 60 * 60 * 1000;

  function el(tag, html) {
    var e = document.createElement(tag);
    if (html) e.innerHTML = html;
    return e;
  }

  function button(text, onClick) {
    var b = document.createElement('button');
    b.type = 'button';
    b.textContent = text;
    b.addEventListener('click', onClick);
    return b;
  }

  // Moves the focus to a block that is not a control itself, such as
  // content just revealed.
  function focusBlock(block) {
    if (!block.hasAttribute('tabindex')) block.setAttribute('tabindex', '-1');
    block.focus();
  }

  // --- Dialogs: modal, with the focus held inside while open. ---

  function focusables(root) {
    return Array.prototype.filter.call(
      root.querySelectorAll('a[href], button:not([disabled]), [tabindex]:not([tabindex="-1"])'),
      function (e) {
        return !e.hidden && e.getClientRects().length > 0;
      }
    );
  }

  // Tab and Shift+Tab go round the dialog's own controls.
  function holdFocus(dialog, event) {
    if (event.key !== 'Tab') return;
    var items = focusables(dialog);
    if (!items.length) {
      event.preventDefault();
      return;
    }
    var at = items.indexOf(document.activeElement);
    if (event.shiftKey && at <= 0) {
      event.preventDefault();
      items[items.length - 1].focus();
    } else if (!event.shiftKey && (at === -1 || at === items.length - 1)) {
      event.preventDefault();
      items[0].focus();
    }
  }

  // Opens dialog over the page; onClose runs once, when Escape or a control
  // closes it, and the dialog is removed.
  function openDialog(dialog, onClose) {
    var closed = false;
    function close() {
      if (closed) return;
      closed = true;
      if (dialog.open && dialog.close) dialog.close();
      dialog.remove();
      onClose();
    }
    dialog.addEventListener('keydown', function (event) {
      if (event.key === 'Escape') {
        event.preventDefault();
        close();
      } else {
        holdFocus(dialog, event);
      }
    });
    dialog.addEventListener('cancel', function (event) {
      event.preventDefault();
      close();
    });
    document.body.appendChild(dialog);
    if (dialog.showModal) {
      dialog.showModal();
    } else {
      dialog.setAttribute('open', '');
    }
    return close;
  }

  // --- Adult content. ---

  function hasValidConsent() {
    var at = Number(localStorage.getItem('timeAdult'));
    if (!at || Date.now() - at > DAY_MS) {
      localStorage.removeItem('timeAdult');
      localStorage.removeItem('isAnAdult');
      return false;
    }
    return localStorage.getItem('isAnAdult') === 'true';
  }

  function showAdultContent() {
    document.querySelectorAll('.censored.adult').forEach(function (e) {
      e.removeAttribute('style');
    });
    document.querySelectorAll('.censor.adult').forEach(function (e) {
      e.remove();
    });
  }

  // Asks the visitor's age. YES stores the consent and shows the page's
  // adult content; NO and Escape leave it hidden. answered(yes) runs after.
  function askForConsent(answered) {
    var popup = document.createElement('dialog');
    popup.className = 'adult-popup';
    popup.setAttribute('aria-labelledby', 'adult-popup-title');
    popup.setAttribute('aria-describedby', 'adult-popup-text');
    var box = el('div');
    var title = el('h2', '&#x1F51E; Adults Only&#x2757;');
    title.id = 'adult-popup-title';
    var text = el('p', 'Content for adult audiences only ahead!');
    text.id = 'adult-popup-text';
    box.appendChild(title);
    box.appendChild(text);
    box.appendChild(el('p', 'Are you 18 years of age or older, and do you consent to viewing adult content?'));
    var consented = false;
    var close;
    var yes = button('', function () {
      localStorage.setItem('timeAdult', String(Date.now()));
      localStorage.setItem('isAnAdult', 'true');
      consented = true;
      close();
    });
    yes.innerHTML = 'YES, <strong>I am 18+</strong>';
    var no = button('NO', function () {
      close();
    });
    box.appendChild(yes);
    box.appendChild(no);
    popup.appendChild(box);
    close = openDialog(popup, function () {
      if (consented) showAdultContent();
      answered(consented);
    });
    no.focus();
  }

  // The focus after the question about notice (a paragraph of classes
  // censor and adult): on its gate again after NO; after YES on what it hid,
  // or on the reveal button of a content warning that still hides it.
  function askFor(notice) {
    // The notice's own block (an aside or figure of class censor), whose
    // next sibling is what it hides.
    var wrapper = (notice.parentElement && notice.parentElement.closest('.censor')) || notice;
    var hidden = wrapper.nextElementSibling;
    askForConsent(function (yes) {
      if (!yes) {
        var gate = notice.querySelector('.adult-gate');
        if (gate) gate.focus();
      } else if (wrapper.isConnected) {
        var reveal = wrapper.querySelector('button');
        if (reveal) reveal.focus();
      } else if (hidden) {
        focusBlock(hidden);
      }
    });
  }

  // Every adult notice gets a button that asks: on a feed or tag page only
  // the adult posts' cards wait behind it, and a visitor who answered NO
  // can change their mind.
  function armAdultGates() {
    document.querySelectorAll('p.censor.adult').forEach(function (notice) {
      var gate = button('Show adult content', function () {
        askFor(notice);
      });
      gate.className = 'adult-gate';
      notice.appendChild(gate);
    });
  }

  // A post page whose own content is adult asks at once; its title and the
  // notice stay in view whatever the answer.
  function askOnAdultPost() {
    var notice = document.querySelector('main > article > .censor p.censor.adult');
    if (notice && document.querySelector('main > article > .censored.adult')) askFor(notice);
  }

  // --- Content warnings. ---

  function armContentWarnings() {
    document.querySelectorAll('.censor.cw').forEach(function (notice) {
      var reveal = notice.querySelector('button:not(.adult-gate)');
      if (!reveal) return;
      reveal.type = 'button';
      reveal.addEventListener('click', function () {
        var content = notice.nextElementSibling;
        if (content) content.removeAttribute('style');
        notice.remove();
        if (content) focusBlock(content);
      });
    });
  }

  // --- The site menu. ---

  // On a narrow screen the menu folds behind its button (style.css); the
  // button says whether it is open, and Escape folds it again.
  function armMenu() {
    var nav = document.querySelector('nav.site-menu');
    var toggle = nav && nav.querySelector('.menu-toggle');
    if (!toggle) return;
    function setOpen(open) {
      toggle.setAttribute('aria-expanded', open ? 'true' : 'false');
      nav.classList.toggle('open', open);
    }
    toggle.hidden = false;
    nav.classList.add('collapsible');
    toggle.addEventListener('click', function () {
      setOpen(toggle.getAttribute('aria-expanded') !== 'true');
    });
    nav.addEventListener('keydown', function (event) {
      if (event.key === 'Escape' && nav.classList.contains('open')) {
        setOpen(false);
        toggle.focus();
      }
    });
  }

  // --- The picture viewer. ---

  // The address that opens a post's page with its picture in the viewer.
  var VIEW = '#view';

  // The neighbouring post of the feed, as the post's navigation links it.
  function neighbour(rel) {
    var a = document.querySelector('nav.ctrls a[rel="' + rel + '"]');
    return a ? a.href.split('#')[0] + VIEW : null;
  }

  // Shows the largest view of the post's picture over the page. The arrow
  // keys and the buttons step to the previous and next posts of the feed,
  // which open with their picture in the viewer; Escape and Close return
  // to the picture.
  function openViewer(link) {
    var picture = link.querySelector('img');
    var heading = document.querySelector('main article h1');
    var name = heading ? heading.textContent.trim() : '';
    var dialog = document.createElement('dialog');
    dialog.className = 'viewer';
    dialog.setAttribute('aria-label', name ? 'Picture viewer: ' + name : 'Picture viewer');
    var figure = el('figure');
    var img = document.createElement('img');
    img.src = link.href;
    img.alt = picture ? picture.alt : '';
    img.width = Number(link.getAttribute('data-width')) || (picture ? picture.width : 0);
    img.height = Number(link.getAttribute('data-height')) || (picture ? picture.height : 0);
    figure.appendChild(img);
    if (name) {
      var caption = el('figcaption');
      caption.textContent = name;
      figure.appendChild(caption);
    }
    dialog.appendChild(figure);

    var prev = neighbour('prev');
    var next = neighbour('next');
    var controls = el('div');
    controls.className = 'viewer-controls';
    if (prev) controls.appendChild(button('‹ Previous post', function () { location.assign(prev); }));
    var closeButton = button('Close', function () {
      close();
    });
    controls.appendChild(closeButton);
    if (next) controls.appendChild(button('Next post ›', function () { location.assign(next); }));
    dialog.appendChild(controls);
    dialog.addEventListener('keydown', function (event) {
      var to = event.key === 'ArrowLeft' ? prev : event.key === 'ArrowRight' ? next : null;
      if (to) {
        event.preventDefault();
        location.assign(to);
      }
    });

    var close = openDialog(dialog, function () {
      if (location.hash === VIEW) history.replaceState(history.state, '', location.pathname + location.search);
      link.focus();
    });
    closeButton.focus();
  }

  function armViewer() {
    var link = document.querySelector('main article a.zoom');
    if (!link) return;
    link.addEventListener('click', function (event) {
      if (event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey || event.altKey) return;
      event.preventDefault();
      openViewer(link);
    });
    // Stepped to from a neighbour's viewer, unless the picture is still
    // hidden behind a notice.
    if (location.hash === VIEW && link.getClientRects().length > 0) openViewer(link);
  }

  document.addEventListener('DOMContentLoaded', function () {
    armMenu();
    armContentWarnings();
    armAdultGates();
    if (hasValidConsent()) {
      showAdultContent();
    } else {
      askOnAdultPost();
    }
    armViewer();
  });
})();
