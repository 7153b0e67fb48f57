// Reveals censored content: adult content once the visitor confirms their
// age (remembered for one day), content-warned content on a click.
(function () {
  'use strict';

  var DAY_MS = 24 * 60 * 60 * 1000;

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
    document.querySelectorAll('.censored.adult').forEach(function (el) {
      el.removeAttribute('style');
    });
    document.querySelectorAll('.censor.adult').forEach(function (el) {
      el.remove();
    });
  }

  function el(tag, html) {
    var e = document.createElement(tag);
    if (html) e.innerHTML = html;
    return e;
  }

  function askForConsent() {
    var popup = el('div');
    popup.className = 'adult-popup';
    var box = el('div');
    box.appendChild(el('h2', '&#x1F51E; Adults Only&#x2757;'));
    box.appendChild(el('p', 'Content for adult audiences only ahead!'));
    box.appendChild(el('p', 'Are you 18 years of age or older, and do you consent to viewing adult content?'));
    var yes = el('button', 'YES, <strong>I am 18+</strong>');
    var no = el('button', 'NO');
    yes.addEventListener('click', function () {
      localStorage.setItem('timeAdult', String(Date.now()));
      localStorage.setItem('isAnAdult', 'true');
      popup.remove();
      showAdultContent();
    });
    no.addEventListener('click', function () {
      popup.remove();
    });
    box.appendChild(yes);
    box.appendChild(no);
    popup.appendChild(box);
    document.body.appendChild(popup);
  }

  function armContentWarnings() {
    document.querySelectorAll('.censor.cw').forEach(function (notice) {
      var button = notice.querySelector('button');
      if (!button) return;
      button.addEventListener('click', function () {
        var content = notice.nextElementSibling;
        if (content) content.removeAttribute('style');
        notice.remove();
      });
    });
  }

  document.addEventListener('DOMContentLoaded', function () {
    if (hasValidConsent()) {
      showAdultContent();
    } else if (document.querySelector('.censored.adult')) {
      askForConsent();
    }
    armContentWarnings();
  });
})();
